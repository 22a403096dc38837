/*
 * Implements the runtime calls on POSIX, where a path's native spelling is already a narrow string
 * that fopen takes directly.
 */
#include "platform/c_runtime.h"

#include <cerrno>

#include <unistd.h>

namespace tramelo::platform {

std::FILE* open_file_for_writing(const std::filesystem::path& path) { return std::fopen(path.c_str(), "wb"); }

std::FILE* open_file_for_append(const std::filesystem::path& path) { return std::fopen(path.c_str(), "ab+"); }

// EIO stands in when errno is 0, so a failed sync never returns the success value.
int flush_file_to_disk(std::FILE* f) { return ::fsync(fileno(f)) == 0 ? 0 : (errno ? errno : EIO); }

bool is_disk_full(const std::error_code& ec) {
  return ec == std::errc::no_space_on_device || ec == std::errc::file_too_large;
}

std::tm local_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace tramelo::platform
