// Backend choice for Linux builds: the simulated desktop on the real clock.
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"

namespace tramelo::platform {

void init_default_platform() {
  if (has_current()) return;
  set_current(std::make_unique<sim::SimPlatform>());
}

std::vector<std::string> program_args(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace tramelo::platform
