// What the main window's `check_for_updates(silent)` does: one check at a
// time on the shared task slot, started once the slot is free (it never
// cancels what runs there), then the dialog, or a toast unless silent.
#pragma once

#include <QObject>
#include <functional>

#include "core/update/version_check.h"

namespace tramelo::app {

class MainWindow;

class UpdateChecker : public QObject {
  Q_OBJECT
 public:
  // How an offered update is shown; the default runs UpdateDialog modally.
  using Offer = std::function<void(const core::UpdateInfo& info)>;

  explicit UpdateChecker(MainWindow* window);

  void check_for_updates(bool silent);
  bool running() const { return running_; }
  void set_offer(Offer offer) { offer_ = std::move(offer); }

 signals:
  // A check ended (whatever its outcome), after its reaction.
  void finished();

 private:
  static constexpr int WAIT_STEP_MS = 200;
  void _start_when_free(bool silent);

  MainWindow* window_;
  bool running_ = false;
  Offer offer_;
};

// Creates the window's checker and makes `check_for_updates` use it.
UpdateChecker* install_update_checker(MainWindow* window);

}  // namespace tramelo::app
