// Installs a simulated platform whose application folder, home folder and
// simulation root are temporary folders, for the duration of a test.
#pragma once

#include <memory>

#include "platform/sim/sim_platform.h"
#include "support/temp_dir.h"

namespace tramelo::test {

class SimEnv {
 public:
  explicit SimEnv(bool virtual_clock = true, bool with_desktop_folder = true);
  ~SimEnv();

  platform::sim::SimPlatform& platform() { return *platform_; }
  platform::Clock& clock() { return platform_->clock(); }
  const TempDir& root() const { return root_; }
  std::filesystem::path app_dir() const { return root_ / "app"; }
  std::filesystem::path home_dir() const { return root_ / "home"; }
  std::filesystem::path sim_root() const { return root_ / "simroot"; }
  // Pass as XDG_RUNTIME_DIR to a second process that must share this
  // platform's single-instance mutex and broadcast.
  std::filesystem::path runtime_dir() const { return root_ / "xdg"; }

 private:
  TempDir root_;
  platform::sim::SimPlatform* platform_ = nullptr;
};

}  // namespace tramelo::test
