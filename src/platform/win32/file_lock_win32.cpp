// The cross-process lock file on Windows.
#include "platform/win32/win32_util.h"

#include <chrono>

#include "platform/file_lock.h"

namespace tramelo::platform {

namespace {
HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

void FileLock::release() {
  if (handle_ == NONE) return;
  OVERLAPPED ov{};
  UnlockFileEx(as_handle(handle_), 0, MAXDWORD, MAXDWORD, &ov);
  CloseHandle(as_handle(handle_));
  handle_ = NONE;
}

FileLock FileLock::acquire(const std::string& path, double timeout_seconds, std::string& error,
                           bool* held_elsewhere) {
  if (held_elsewhere) *held_elsewhere = false;
  // Shared read/write/delete so that the lock file itself never stands in
  // anyone's way; the lock is on its byte range, not on opening it.
  HANDLE h = CreateFileW(win32::wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = "cannot open lock file " + path + ": " + win32::error_text(GetLastError());
    return {};
  }
  // Polled rather than blocking so that a holder that hangs cannot hang us.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  for (;;) {
    OVERLAPPED ov{};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &ov))
      return FileLock(reinterpret_cast<std::intptr_t>(h));
    const DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= deadline) {
      CloseHandle(h);
      if (held_elsewhere) *held_elsewhere = code == ERROR_LOCK_VIOLATION;
      error = code == ERROR_LOCK_VIOLATION ? "lock file " + path + " is held by another process"
                                           : "cannot lock " + path + ": " + win32::error_text(code);
      return {};
    }
    Sleep(2);
  }
}

}  // namespace tramelo::platform
