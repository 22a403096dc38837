#include "update_standins.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/update/package.h"
#include "core/update/update_script.h"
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
    if (platform::current().get_env("TRAMELO_STANDIN_DISK_FULL")) {
      // What a full disk does to tar: the program file cut short, exit 1.
      const fs::path exe = platform::u8path(args[3]) / "wefton" / "TrameloPro.exe";
      std::error_code ec;
      const auto size = fs::file_size(exe, ec);
      if (!ec) fs::resize_file(exe, size / 2, ec);
      return 1;
    }
    std::string error;
    return core::unpack_update_package(args[1], args[3], error) ? 0 : 1;
  }
  if (name == "tramelopro.exe" || name == "tramelopro") {
    // The folder of the executable as Windows names it, however it was started.
    const std::string app = platform::current().app_dir();
    const fs::path dir = platform::u8path(app);
    // As the program does once its window shows: confirm the start, or say
    // why the update failed.
    if (const auto said = core::take_update_result(app))
      std::ofstream(dir / "said.txt", std::ios::binary) << *said;
    std::ifstream in(dir / "version.txt", std::ios::binary);
    const std::string version((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(dir / "started.txt", std::ios::binary) << version;
    return 0;
  }
  return std::nullopt;
}

}  // namespace tramelo::wine
