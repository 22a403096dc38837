/*
 * Implements the runtime calls on the Windows C runtime, opening files by wide path so that no
 * character is lost to a code page.
 */
#include "platform/c_runtime.h"

#include <cerrno>

#include <io.h>

namespace tramelo::platform {

std::FILE* open_file_for_writing(const std::filesystem::path& path) { return _wfopen(path.c_str(), L"wb"); }

std::FILE* open_file_for_append(const std::filesystem::path& path) { return _wfopen(path.c_str(), L"ab+"); }

int flush_file_to_disk(std::FILE* f) { return _commit(_fileno(f)) == 0 ? 0 : (errno ? errno : EIO); }

// The raw codes 39 and 112 count only in the system category, since other categories number their
// errors differently.
bool is_disk_full(const std::error_code& ec) {
  if (ec == std::errc::no_space_on_device) return true;
  // ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL
  return ec.category() == std::system_category() && (ec.value() == 39 || ec.value() == 112);
}

std::tm local_time(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

}  // namespace tramelo::platform
