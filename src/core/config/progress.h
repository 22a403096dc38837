// What a long piece of work tells whoever waits on it, and how it learns that
// it should stop. The engine, the sync, the folder scans, the update download
// and the editor's long algorithms all take one of these, so a caller wires a
// progress bar and a cancel button the same way everywhere.
//
//   core::Progress p;
//   p.on_status = [&](const std::string& s) { label = s; };
//   p.on_fraction = [&](double f) { bar = f; };
//   p.is_cancelled = [&] { return stop.load(); };
//   run(p);   // reports through p.status(...), p.item(i, n), p.fraction(f)
//
// Every part may be left empty; an empty delegate reports nothing and never
// cancels. The work calls it from its own thread: whoever fills it in makes
// the callbacks safe to call from there.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tramelo::core {

// A step's one-line status for whoever shows it; empty reports nothing.
using StatusFn = std::function<void(const std::string&)>;

struct Progress {
  std::function<void(const std::string& text)> on_status;
  // Item `index` (0-based) of `count` is being worked on.
  std::function<void(std::size_t index, std::size_t count)> on_item;
  // 0.0 … 1.0 of the whole work.
  std::function<void(double fraction)> on_fraction;
  std::function<bool()> is_cancelled;

  void status(const std::string& text) const {
    if (on_status) on_status(text);
  }
  void item(std::size_t index, std::size_t count) const {
    if (on_item) on_item(index, count);
  }
  void fraction(double f) const {
    if (on_fraction) on_fraction(f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f));
  }
  bool cancelled() const { return is_cancelled && is_cancelled(); }

  // A delegate that reports nothing and never cancels.
  static const Progress& none() {
    static const Progress empty;
    return empty;
  }
};

}  // namespace tramelo::core
