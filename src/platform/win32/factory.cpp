// Backend choice for Windows builds: the real Windows API on the real clock.
#include "platform/platform.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_util.h"

#include <windows.h>
#include <shellapi.h>

namespace tramelo::platform {

void init_default_platform() {
  if (has_current()) return;
  set_current(std::make_unique<win32::Win32Platform>());
}

std::vector<std::string> program_args(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide_args) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
  }
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(win32::utf8(wide_args[i]));
  LocalFree(wide_args);
  return out;
}

}  // namespace tramelo::platform
