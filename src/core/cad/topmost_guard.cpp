#include "core/cad/topmost_guard.h"

#include "core/config/crash_log.h"
#include "platform/platform.h"

namespace tramelo::core {

using namespace platform;

namespace {
constexpr UINT KEEP_FLAGS = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
}

TopmostGuard::TopmostGuard(Hwnd hwnd) : hwnd_(hwnd) {}

TopmostGuard::~TopmostGuard() { stop(); }

bool TopmostGuard::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

bool TopmostGuard::raised() const {
  std::lock_guard lock(mutex_);
  return raised_;
}

void TopmostGuard::start() {
  std::lock_guard lock(mutex_);
  if (active_ || hwnd_ == 0) return;
  try {
    auto& p = current();
    if (!p.is_window(hwnd_)) return;
    active_ = true;
    platform_ = &p;
    const auto snap = p.get_snap_to_default_button();
    if (!snap_ && snap) snap_ = snap;
    p.set_snap_to_default_button(false);
    raised_ = p.set_window_pos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, KEEP_FLAGS);
    stop_event_.reset();
    // An error on the keeper's thread is recorded in the crash log and ends
    // only the keeper: the run goes on without the window kept on top.
    keeper_ = std::thread(
        [this, pp = &p] { run_thread_body("topmost keeper", [this, pp] { keep(pp); }); });
  } catch (...) {
    // Keeping the window on top is a comfort; its failure never stops a run.
  }
}

void TopmostGuard::keep(Platform* p) {
  // Other windows (the CAD's, set topmost by itself) may climb above ours.
  while (!p->clock().wait_event(stop_event_, KEEP_INTERVAL))
    p->set_window_pos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, KEEP_FLAGS);
}

void TopmostGuard::stop() {
  std::unique_lock lock(mutex_);
  if (!active_) return;
  active_ = false;
  stop_event_.set();
  std::thread keeper = std::move(keeper_);
  Platform* p = platform_;
  const std::optional<bool> snap = snap_;
  lock.unlock();
  if (keeper.joinable()) keeper.join();
  try {
    p->set_window_pos(hwnd_, HWND_NOTOPMOST, 0, 0, 0, 0, KEEP_FLAGS);
    if (snap) p->set_snap_to_default_button(*snap);
  } catch (...) {
  }
}

}  // namespace tramelo::core
