#include "update_standins.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/update/package.h"
#include "platform/platform.h"
#include "platform/text.h"

// Last: its macros would rewrite the platform's own names above.
#include <windows.h>

namespace tramelo::wine {

namespace fs = std::filesystem;

std::optional<int> run_update_standin(const std::vector<std::string>& args) {
  // The name this executable was started under, as the system knows it.
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return std::nullopt;
  const fs::path self(std::wstring(buffer, n));
  const std::string name = platform::ascii_lower(platform::path_u8(self.filename()));
  if (name == "tar.exe" || name == "tar") {
    if (args.size() != 4 || args[0] != "-xf" || args[2] != "-C") return 2;
    std::string error;
    return core::unpack_update_package(args[1], args[3], error) ? 0 : 1;
  }
  if (name == "tramelopro.exe" || name == "tramelopro") {
    // The folder of the executable as Windows names it, however it was started.
    const fs::path dir = platform::u8path(platform::current().app_dir());
    std::ifstream in(dir / "version.txt", std::ios::binary);
    const std::string version((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(dir / "started.txt", std::ios::binary) << version;
    return 0;
  }
  return std::nullopt;
}

}  // namespace tramelo::wine
