// The cross-process lock file on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <cstring>
#include <thread>

#include "platform/file_lock.h"

namespace tramelo::platform {

void FileLock::release() {
  if (handle_ == NONE) return;
  // Closing the descriptor drops the lock.
  ::close(static_cast<int>(handle_));
  handle_ = NONE;
}

FileLock FileLock::acquire(const std::string& path, double timeout_seconds, std::string& error,
                           bool* held_elsewhere) {
  if (held_elsewhere) *held_elsewhere = false;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "无法打开锁文件 " + path + "：" + std::strerror(errno);
    return {};
  }
  // Polled rather than blocking so that a holder that hangs cannot hang us.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd);
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      if (held_elsewhere) *held_elsewhere = err == EWOULDBLOCK;
      error = err == EWOULDBLOCK ? "锁文件 " + path + " 正被另一个进程占用"
                                 : "无法锁定 " + path + "：" + std::strerror(err);
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool hold_until_exit(const std::string& path, std::string& error) {
  static std::mutex guard;
  static std::set<std::string> held;
  const std::lock_guard lock(guard);
  if (held.count(path)) return true;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "无法创建文件 " + path + "：" + std::strerror(errno);
    return false;
  }
  held.insert(path);  // the descriptor stays open until the process ends
  return true;
}

}  // namespace tramelo::platform
