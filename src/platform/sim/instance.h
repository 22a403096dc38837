// What Windows shares between the processes of one user and the simulated
// desktop cannot: named mutexes, registered window message numbers and the
// broadcast of a registered message to another program's windows. They live
// in the user's runtime folder ($XDG_RUNTIME_DIR/tramelo, else
// /tmp/tramelo-$UID), so that a second start of the program finds the first:
//   mutex     a lock file held with flock for as long as the handle is open;
//   messages  a list of registered names, one per line, under a file lock;
//             a name's number is 0xC000 plus its line;
//   broadcast a datagram socket per listening process ("bcast-PID.sock").
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/win_types.h"

namespace tramelo::platform::sim {

// The runtime folder, created private (0700) when missing. nullopt when it
// cannot be made or is not a private folder of this user: a folder in /tmp
// that someone else made must not be trusted with our locks and sockets.
std::optional<std::string> user_runtime_dir();
// Checks (and creates) a given folder with the same rules.
std::optional<std::string> private_dir(const std::string& path);

class InstanceObjects {
 public:
  // `runtime_dir` empty: the user's runtime folder.
  explicit InstanceObjects(std::string runtime_dir = {});
  ~InstanceObjects();
  InstanceObjects(const InstanceObjects&) = delete;
  InstanceObjects& operator=(const InstanceObjects&) = delete;

  struct MutexLock {
    int fd = -1;                  // held lock file; -1 when none
    bool already_exists = false;  // another holder has it
  };
  // Takes the named lock. A failure to reach the runtime folder gives fd -1
  // and already_exists false.
  MutexLock create_mutex(std::u16string_view name);

  // Same number for the same name (any case) in every process; 0 for an
  // empty name.
  UINT register_message(std::u16string_view name);

  // Sends `msg` to every listening process of this user, this one included.
  // Returns how many received it.
  int broadcast(UINT msg);

  // Starts (once) the listener thread; later calls replace the handler.
  void listen(std::function<void(UINT)> handler);

  const std::string& dir() const { return dir_; }

 private:
  void listen_loop();

  std::string dir_;
  std::mutex mutex_;
  std::function<void(UINT)> handler_;
  int sock_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::string sock_path_;
  std::thread listener_;
};

}  // namespace tramelo::platform::sim
