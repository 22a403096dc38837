// The cross-process lock file on Windows.
#include "platform/win32/win32_util.h"

#include <chrono>
#include <mutex>
#include <set>

#include "platform/file_lock.h"

namespace tramelo::platform {

namespace {
HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The reasons a user meets, in the program's language; others as the system says them.
std::string reason(DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED: return "拒绝访问，没有写入这个文件夹的权限";
    case ERROR_SHARING_VIOLATION: return "文件正被其他程序占用";
    case ERROR_PATH_NOT_FOUND: return "文件夹不存在";
    case ERROR_DISK_FULL: return "磁盘空间不足";
    case ERROR_WRITE_PROTECT: return "磁盘处于写保护状态";
    default: return win32::error_text(code);
  }
}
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
    error = "无法打开锁文件 " + path + "：" + reason(GetLastError());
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
      error = code == ERROR_LOCK_VIOLATION ? "锁文件 " + path + " 正被另一个进程占用"
                                           : "无法锁定 " + path + "：" + reason(code);
      return {};
    }
    Sleep(2);
  }
}

bool hold_until_exit(const std::string& path, std::string& error) {
  static std::mutex guard;
  static std::set<std::string> held;
  const std::lock_guard lock(guard);
  if (held.count(path)) return true;
  // No sharing at all, and deleted when the last handle closes: the handle
  // is never closed by hand, so the file lives exactly as long as we do.
  HANDLE h = CreateFileW(win32::wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = "无法创建文件 " + path + "：" + reason(GetLastError());
    return false;
  }
  held.insert(path);
  return true;
}

}  // namespace tramelo::platform
