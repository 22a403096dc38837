// An error on the topmost keeper's thread is recorded in the crash log as a
// thread record with a stack, and ends only the keeper.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/cad/topmost_guard.h"
#include "core/config/app_config.h"
#include "core/config/crash_log.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "support/temp_dir.h"

using namespace tramelo;

namespace {

// The simulated platform, failing the keeper's repeated raise on demand.
class FailingSim : public platform::sim::SimPlatform {
 public:
  using SimPlatform::SimPlatform;
  // Only raises to topmost throw. Every other call, and every call while fail is false, behaves as
  // on the plain simulator.
  bool set_window_pos(platform::Hwnd hwnd, platform::Hwnd after, int x, int y, int cx, int cy,
                      platform::UINT flags) override {
    if (fail && after == platform::HWND_TOPMOST) throw std::runtime_error("window vanished");
    return SimPlatform::set_window_pos(hwnd, after, x, y, cx, cy, flags);
  }
  // Atomic because the test thread sets it while the keeper's thread reads it.
  std::atomic<bool> fail{false};
};

}  // namespace

TEST(TopmostKeeper, AnErrorOnItsThreadBecomesAThreadRecord) {
  test::TempDir root;
  for (const char* d : {"app", "home/Desktop", "simroot", "run"})
    std::filesystem::create_directories(root / d);
  platform::sim::SimOptions o;
  o.app_dir = platform::path_u8(root / "app");
  o.home_dir = platform::path_u8(root / "home");
  o.sim_root = platform::path_u8(root / "simroot");
  o.runtime_dir = platform::path_u8(root / "run");
  o.virtual_clock = true;
  auto owned = std::make_unique<FailingSim>(o);
  // Ownership moves to the platform slot on the next line; this pointer is borrowed and must not
  // be used after the slot is emptied.
  FailingSim* p = owned.get();
  platform::set_current(std::move(owned));
  core::detail::reset_log_path();

  const auto log = root / "home" / "Desktop" / core::CRASH_LOG_NAME;
  {
    // The inner block makes the guard end before the platform it works on is taken away.
    core::TopmostGuard guard(p->app_window_handle(7, u"Tramelo Pro"));
    guard.start();
    ASSERT_TRUE(guard.active());
    // Set only after the guard is active, so the first raise succeeds and the failure falls on the
    // keeper's thread.
    p->fail = true;
    std::string text;
    // The virtual sleep makes the keeper's next raise due, and the short real sleep gives its
    // thread a chance to run and write the log. The 400 rounds keep a missing record from hanging
    // the test.
    for (int i = 0; i < 400 && text.find("window vanished") == std::string::npos; ++i) {
      p->clock().sleep(0.5);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (std::filesystem::exists(log)) text = test::read_text(log);
    }
    EXPECT_NE(text.find("[THREAD_EXCEPT] =====\nThread: topmost keeper\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("std::runtime_error: window vanished\nstack:\n  #0 "), std::string::npos)
        << text;
    // Cleared first, so that restoring the window cannot throw on the test's own thread.
    p->fail = false;
    guard.stop();  // the keeper has ended; stopping still restores the window
    EXPECT_FALSE(guard.active());
  }
  platform::set_current(nullptr);
  core::detail::reset_log_path();
}
