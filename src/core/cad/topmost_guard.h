// Keeps the tool's main window above every other window while the CAD is
// driven, so the CAD's windows open beneath it. The window neither moves nor
// takes focus. While active, the system's snap-the-mouse-to-default-button
// setting is off, so a CAD dialog cannot pull the pointer.
#pragma once

#include <mutex>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/win_types.h"

namespace tramelo::platform {
class Platform;
}

namespace tramelo::core {

class TopmostGuard {
 public:
  // `hwnd` may be 0: the guard then does nothing.
  explicit TopmostGuard(platform::Hwnd hwnd);
  ~TopmostGuard();  // stops
  TopmostGuard(const TopmostGuard&) = delete;
  TopmostGuard& operator=(const TopmostGuard&) = delete;

  // Does nothing unless the handle names a window; starting twice keeps one keeper.
  void start();
  // Idempotent; callers call it also when their work fails.
  void stop();
  bool active() const;
  // Whether start()'s SetWindowPos(HWND_TOPMOST) reported success.
  bool raised() const;

  // How often the keeper puts the window back on top.
  static constexpr double KEEP_INTERVAL = 0.3;

 private:
  void keep(platform::Platform* p);

  const platform::Hwnd hwnd_;
  mutable std::mutex mutex_;
  bool active_ = false;
  bool raised_ = false;
  std::optional<bool> snap_;  // the first value ever read
  platform::Platform* platform_ = nullptr;
  platform::Event stop_event_;
  std::thread keeper_;
};

}  // namespace tramelo::core
