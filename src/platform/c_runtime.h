// The few C runtime calls whose names differ between the Windows runtime and
// POSIX. CMake compiles one of c_runtime_posix.cpp / c_runtime_windows.cpp, so
// callers above the platform stay free of #ifdefs.
//
//   std::FILE* f = platform::open_file_for_writing(path);
//   ... fwrite, fflush ...
//   if (platform::flush_file_to_disk(f) != 0) ...   // errno-style code
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace tramelo::platform {

// fopen(path, "wb") that takes the path as the system spells it (UTF-16 on Windows).
std::FILE* open_file_for_writing(const std::filesystem::path& path);

// fopen(path, "ab+"): appends, and reads what is there.
std::FILE* open_file_for_append(const std::filesystem::path& path);

// Makes what was written and flushed to `f` durable on the disk: 0, or an errno value.
int flush_file_to_disk(std::FILE* f);

// Whether `ec` says the disk is full, in the C runtime's words or the system's.
bool is_disk_full(const std::error_code& ec);

// The local broken-down time of `t` (thread-safe).
std::tm local_time(std::time_t t);

}  // namespace tramelo::platform
