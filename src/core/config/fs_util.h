// File helpers shared by every writer of the business layer.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tramelo::core {

// Writes `bytes` to a temporary file beside `path`, flushes it and moves it
// over `path`, so a crash or a full disk never leaves a half-written file.
// On failure the old file is untouched and `error` says why.
bool atomic_write_file(const std::string& path, std::string_view bytes, std::string& error);

// Whether `path` is a file marked read-only (the Windows attribute; no write
// permission for its owner on POSIX). Windows refuses to replace such a file,
// and every writer here says so in those words.
bool is_read_only_file(const std::string& path);

// Reads a whole file; false when it cannot be read.
bool read_file(const std::string& path, std::string& out);

namespace detail {
// Test seam: replaces the final rename of an atomic save. Returns false and
// sets `error` to fail it.
using RenameFn = std::function<bool(const std::string& from, const std::string& to,
                                    std::string& error)>;
void set_rename_hook(RenameFn fn);
// Runs the hook when one is set (`handled` says so) and returns its answer;
// the final move of every AtomicFile goes through it.
bool run_rename_hook(const std::string& from, const std::string& to, std::string& error, bool& handled);
}  // namespace detail

}  // namespace tramelo::core
