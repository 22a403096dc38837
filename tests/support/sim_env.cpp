/*
 * Builds a simulated platform over fresh temporary folders and makes it the current one. The
 * destructor takes it down before the root_ member removes those folders.
 */
#include "support/sim_env.h"

#include "core/config/app_config.h"
#include "core/config/fs_util.h"
#include "platform/text.h"

namespace tramelo::test {

SimEnv::SimEnv(bool virtual_clock, bool with_desktop_folder) {
  std::filesystem::create_directories(app_dir());
  std::filesystem::create_directories(home_dir());
  std::filesystem::create_directories(sim_root());
  std::filesystem::create_directories(runtime_dir());
  if (with_desktop_folder) std::filesystem::create_directories(home_dir() / "Desktop");
  platform::sim::SimOptions o;
  o.app_dir = platform::path_u8(app_dir());
  o.home_dir = platform::path_u8(home_dir());
  o.sim_root = platform::path_u8(sim_root());
  o.virtual_clock = virtual_clock;
  // Tests run in parallel: each keeps its mutexes and sockets to itself.
  o.runtime_dir = platform::path_u8(runtime_dir() / "tramelo");
  auto p = std::make_unique<platform::sim::SimPlatform>(o);
  // Kept before ownership moves to set_current, so platform() is valid until the current platform
  // is replaced.
  platform_ = p.get();
  platform::set_current(std::move(p));
  core::detail::reset_log_path();
}

SimEnv::~SimEnv() {
  // Clears a rename hook that a test may have left, so that it can't reach the next test.
  core::detail::set_rename_hook(nullptr);
  core::detail::reset_log_path();
  platform::set_current(nullptr);
}

}  // namespace tramelo::test
