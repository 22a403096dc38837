// What the benches of the real pages share: a simulated platform in a
// temporary folder of their own (installed before the application object,
// which needs it) and running the event loop until something is true.
#pragma once

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/sim/sim_platform.h"

namespace tramelo::bench {

// Returns the folder holding "app" (the application folder) and "home" (with
// its Desktop).
inline std::filesystem::path install_sim_platform(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("tramelo-" + name + "-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "app");
  fs::create_directories(root / "home" / "Desktop");
  platform::sim::SimOptions o;
  o.app_dir = (root / "app").string();
  o.home_dir = (root / "home").string();
  platform::set_current(std::make_unique<platform::sim::SimPlatform>(o));
  return root;
}

// Runs the event loop until `done()` or `ms` milliseconds pass; false on the
// time-out.
template <typename F>
bool run_events_until(F done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace tramelo::bench
