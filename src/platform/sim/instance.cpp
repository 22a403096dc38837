/*
 * Lets processes of one user claim names, agree on message numbers and wake each other through
 * files and sockets in one private folder. The constructor settles that folder; if it cannot,
 * `dir_` stays empty and the calls fall back to no lock, a hashed number, nobody reached and no
 * listener. A broadcast finds its receivers by socket file name, and each receiver's listener
 * thread checks the packet and runs the stored handler. `mutex_` guards that handler, and the
 * destructor must stop the thread before it closes the descriptors the thread polls.
 */
#include "platform/sim/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/text.h"

namespace tramelo::platform::sim {

namespace fs = std::filesystem;

namespace {

constexpr char MAGIC[4] = {'T', 'R', 'M', 'B'};
constexpr UINT FIRST_REGISTERED = 0xC000;
constexpr UINT REGISTERED_COUNT = 0x4000;

// The result depends on the bytes alone, so separate processes agree on it. Changing a constant
// would change lock file names and fallback message numbers, and differing builds would no longer
// meet.
std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Refuses a path that leaves no room for its terminating NUL, since a shortened one would name a
// different socket.
bool fill_addr(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::optional<std::string> private_dir(const std::string& path) {
  if (path.empty()) return std::nullopt;
  ::mkdir(path.c_str(), 0700);
  struct stat st {};
  // lstat does not follow a symbolic link, so a link fails the directory test below even if it
  // points to a good folder.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  // Any group or other permission bit disqualifies the folder: 0750 & 077 leaves 050, which is
  // refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return std::nullopt;
  return path;
}

std::optional<std::string> user_runtime_dir() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && xdg[0] == '/')
    if (auto d = private_dir(std::string(xdg) + "/tramelo")) return d;
  return private_dir("/tmp/tramelo-" + std::to_string(::getuid()));
}

InstanceObjects::InstanceObjects(std::string runtime_dir) {
  auto d = runtime_dir.empty() ? user_runtime_dir() : private_dir(runtime_dir);
  if (d) dir_ = *d;
}

InstanceObjects::~InstanceObjects() {
  if (listener_.joinable()) {
    const char stop = 1;
    // The byte makes the poll in `listen_loop` return; without it the join would wait forever on
    // an idle socket.
    [[maybe_unused]] auto n = ::write(wake_pipe_[1], &stop, 1);
    listener_.join();
  }
  if (sock_ >= 0) {
    ::close(sock_);
    ::unlink(sock_path_.c_str());
  }
  for (int fd : wake_pipe_)
    if (fd >= 0) ::close(fd);
}

// The caller owns the returned descriptor, and closing it gives up the name. Since flock ties the
// lock to each separate open, a second call in the same process also reports `already_exists`.
InstanceObjects::MutexLock InstanceObjects::create_mutex(std::u16string_view name) {
  MutexLock out;
  if (dir_.empty() || name.empty()) return out;
  // Names are case-sensitive and may hold any character ("Global\..."): the
  // file takes a readable part and a digest of the exact name.
  const std::string u8 = to_u8(name);
  std::string readable;
  for (char c : u8)
    readable += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(fnv1a(u8)));
  // The cut to 64 bytes bounds the file name's length; the digest covers the whole name, so long
  // names with the same start still get different files.
  const std::string path = dir_ + "/mutex-" + readable.substr(0, 64) + "-" + digest + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return out;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    out.fd = fd;
    return out;
  }
  const int err = errno;
  ::close(fd);
  // Only a lock held elsewhere counts as an existing mutex; other failures look the same as an
  // unreachable folder.
  out.already_exists = err == EWOULDBLOCK;
  return out;
}

// A name's number comes from its line's position, so lines may only be appended: the first line is
// 0xC000, the third 0xC002. The file lock spans reading and appending, so two processes cannot
// give the same line to different names.
UINT InstanceObjects::register_message(std::u16string_view name) {
  if (name.empty()) return 0;
  const std::string want = ascii_lower(to_u8(name));
  if (!dir_.empty()) {
    const std::string path = dir_ + "/messages";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX);
      std::string content;
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) content.append(buf, static_cast<std::size_t>(n));
      std::istringstream in(content);
      std::string line;
      UINT index = 0;
      UINT found = 0;
      while (std::getline(in, line)) {
        if (line == want) {
          found = FIRST_REGISTERED + index;
          break;
        }
        ++index;
      }
      // 0x4000 lines fill the range 0xC000 to 0xFFFF; a new name after that takes the hashed
      // number below.
      if (!found && index < REGISTERED_COUNT) {
        const std::string add = want + "\n";
        if (::lseek(fd, 0, SEEK_END) >= 0 &&
            ::write(fd, add.data(), add.size()) == static_cast<ssize_t>(add.size()))
          found = FIRST_REGISTERED + index;
      }
      ::close(fd);
      if (found) return found;
    }
  }
  // Without the shared list the number still agrees between processes, only
  // not guaranteed distinct from another name's.
  return FIRST_REGISTERED + static_cast<UINT>(fnv1a(want) % REGISTERED_COUNT);
}

int InstanceObjects::broadcast(UINT msg) {
  if (dir_.empty()) return 0;
  const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  char packet[8];
  std::memcpy(packet, MAGIC, 4);
  const std::uint32_t m = msg;
  std::memcpy(packet + 4, &m, 4);
  int reached = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    const auto name = entry.path().filename().string();
    // Eleven is the length of "bcast-" plus ".sock", so the prefix and suffix cannot overlap.
    if (name.rfind("bcast-", 0) != 0 || name.size() < 11 ||
        name.compare(name.size() - 5, 5, ".sock") != 0)
      continue;
    sockaddr_un addr;
    const auto path = entry.path().string();
    if (!fill_addr(path, addr)) continue;
    // MSG_DONTWAIT skips a receiver whose queue is full instead of holding up the sender.
    if (::sendto(s, packet, sizeof packet, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr),
                 sizeof addr) == sizeof packet) {
      ++reached;
    } else if (errno == ECONNREFUSED) {
      ::unlink(path.c_str());  // left behind by a process that ended without cleaning up
    }
  }
  ::close(s);
  return reached;
}

void InstanceObjects::listen(std::function<void(UINT)> handler) {
  std::lock_guard lock(mutex_);
  // Stored before the early return, so a later call swaps the handler while the running thread
  // stays.
  handler_ = std::move(handler);
  if (listener_.joinable() || dir_.empty()) return;
  sock_path_ = dir_ + "/bcast-" + std::to_string(::getpid()) + ".sock";
  sockaddr_un addr;
  if (!fill_addr(sock_path_, addr)) return;
  sock_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock_ < 0) return;
  ::unlink(sock_path_.c_str());
  if (::bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    ::close(sock_);
    // Back to -1, so the destructor does not close the descriptor again.
    sock_ = -1;
    return;
  }
  ::chmod(sock_path_.c_str(), 0600);
  // Started last, because the thread reads `sock_` and `wake_pipe_` without taking the lock.
  listener_ = std::thread([this] { listen_loop(); });
}

void InstanceObjects::listen_loop() {
  for (;;) {
    pollfd fds[2] = {{sock_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    // Larger than a valid packet, so that an overlong datagram shows a length other than 8 and is
    // dropped.
    char packet[16];
    const ssize_t n = ::recv(sock_, packet, sizeof packet, 0);
    if (n != 8 || std::memcmp(packet, MAGIC, 4) != 0) continue;
    std::uint32_t msg = 0;
    std::memcpy(&msg, packet + 4, 4);
    std::function<void(UINT)> handler;
    {
      std::lock_guard lock(mutex_);
      // Copied so that it runs outside the lock; a handler that calls `listen` would otherwise
      // deadlock.
      handler = handler_;
    }
    if (handler) {
      try {
        handler(msg);
      } catch (...) {
        // A failing handler must not end the listener.
      }
    }
  }
}

}  // namespace tramelo::platform::sim
