// Backend choice for Windows builds: the real Windows API on the real clock.
#include "platform/platform.h"
#include "platform/win32/win32_platform.h"

namespace tramelo::platform {

void init_default_platform() {
  if (has_current()) return;
  set_current(std::make_unique<win32::Win32Platform>());
}

}  // namespace tramelo::platform
