// Shell opening (xdg-open) and the per-user data protection that stands in
// for DPAPI: a libsodium secret box under a key kept private in the user's
// home folder.
#include <fcntl.h>
#include <spawn.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"

extern char** environ;

namespace tramelo::platform::sim {

namespace fs = std::filesystem;

namespace {
constexpr char SEAL_MAGIC[] = "TRSB1";
constexpr std::size_t MAGIC_LEN = sizeof SEAL_MAGIC - 1;

// The user's key, made on first use; nullopt when it cannot be kept private.
std::optional<std::string> user_key(const std::string& home) {
  if (sodium_init() < 0) return std::nullopt;
  const auto dir = u8path(home) / ".local" / "share" / "tramelo";
  std::error_code ec;
  fs::create_directories(dir, ec);
  const auto file = path_u8(dir / "data.key");
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) == 0 &&
                    ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    ::close(fd);
    if (ok) return key;
    return std::nullopt;
  }
  randombytes_buf(key.data(), key.size());
  const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) return std::nullopt;
  const bool ok = ::write(out, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  ::close(out);
  if (!ok) return std::nullopt;
  return key;
}
}  // namespace

std::optional<std::string> SimPlatform::protect_data(std::string_view plain) {
  const auto key = user_key(home_dir_);
  if (!key) return std::nullopt;
  std::string out(MAGIC_LEN + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                  '\0');
  std::memcpy(out.data(), SEAL_MAGIC, MAGIC_LEN);
  auto* nonce = reinterpret_cast<unsigned char*>(out.data() + MAGIC_LEN);
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        reinterpret_cast<const unsigned char*>(key->data()));
  return out;
}

std::optional<std::string> SimPlatform::unprotect_data(std::string_view sealed) {
  if (sealed.size() < MAGIC_LEN + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES ||
      sealed.substr(0, MAGIC_LEN) != SEAL_MAGIC)
    return std::nullopt;
  const auto key = user_key(home_dir_);
  if (!key) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + MAGIC_LEN);
  const auto* box = nonce + crypto_secretbox_NONCEBYTES;
  const std::size_t box_len = sealed.size() - MAGIC_LEN - crypto_secretbox_NONCEBYTES;
  std::string plain(box_len - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, box_len,
                                 nonce, reinterpret_cast<const unsigned char*>(key->data())) != 0)
    return std::nullopt;
  return plain;
}

// Starts xdg-open with the target as its one argument, never through a
// shell; the child is reaped in the background.
bool SimPlatform::spawn_opener(const std::string& target) {
  std::string prog = "xdg-open";
  std::vector<char*> argv = {prog.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t child = 0;
  if (::posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
  std::thread([child] {
    int status = 0;
    ::waitpid(child, &status, 0);
  }).detach();
  return true;
}

bool SimPlatform::shell_open(const std::string& path) {
  return spawn_opener(path_u8(native_path(path)));
}

bool SimPlatform::explorer_select(const std::string& path) {
  // The desktop's file managers have no common "select this file": open
  // its folder.
  const auto native = native_path(path);
  std::error_code ec;
  const auto target = fs::is_directory(native, ec) ? native : native.parent_path();
  return spawn_opener(path_u8(target.empty() ? native : target));
}

}  // namespace tramelo::platform::sim
