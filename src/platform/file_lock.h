// An exclusive lock held across processes on a lock file: `LockFileEx` on
// Windows, `flock` elsewhere. The operating system drops the lock when the
// holder ends, also when it crashes, so a stale lock file never blocks anyone.
//
//   std::string error;
//   platform::FileLock lock = platform::FileLock::acquire(path + ".lock", 10, error);
//   if (!lock) return fail(error);
//   ... read, change and replace the guarded file ...
//
// Two locks on the same file exclude each other also within one process.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tramelo::platform {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { release(); }
  FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, NONE)) {}
  FileLock& operator=(FileLock&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = std::exchange(other.handle_, NONE);
    }
    return *this;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens `path` (created when missing; it stays behind, empty) and waits up
  // to `timeout_seconds` of real time for the lock. An unlocked object and a
  // reason in `error` when the file cannot be opened or the wait ran out;
  // `held_elsewhere`, when given, tells the second case from the first.
  static FileLock acquire(const std::string& path, double timeout_seconds, std::string& error,
                          bool* held_elsewhere = nullptr);

  explicit operator bool() const { return handle_ != NONE; }
  void release();

 private:
  static constexpr std::intptr_t NONE = -1;
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = NONE;
};

// Opens `path` (created, or emptied when it exists) and keeps it open
// without sharing until this process ends, when the system closes and
// removes it. Others can neither open nor delete it meanwhile: a script
// that retries deleting it learns when the process has ended, on Windows
// and under Wine alike, where no process list can be relied on. POSIX has
// no such lock: the file is only created there. Holding a path twice is a
// no-op. False with `error` when the file cannot be created.
bool hold_until_exit(const std::string& path, std::string& error);

}  // namespace tramelo::platform
