#include "core/config/fs_util.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using platform::u8path;

namespace detail {
RenameFn& rename_hook() {
  static RenameFn hook;
  return hook;
}
void set_rename_hook(RenameFn fn) { rename_hook() = std::move(fn); }
}  // namespace detail

namespace {

// Unique per process and writer: a random process tag (processes of the
// program and of tramelo-cli write beside the same files) and a counter.
std::string unique_suffix() {
  static const std::string process_tag = [] {
    std::random_device rd;
    const std::uint64_t v = (std::uint64_t{rd()} << 32) ^ rd() ^
                            static_cast<std::uint64_t>(
                                std::chrono::steady_clock::now().time_since_epoch().count());
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return std::string(buf);
  }();
  static std::atomic<unsigned> counter{0};
  return process_tag + "-" + std::to_string(counter++);
}

}  // namespace

bool atomic_write_file(const std::string& path, std::string_view bytes, std::string& error) {
  const auto target = u8path(path);
  auto tmp = target;
  tmp += ".tmp-" + unique_suffix();
  const std::string tmp_u8 = platform::path_u8(tmp);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot create " + tmp_u8;
      return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      error = "write failed: " + tmp_u8;
      out.close();
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  bool ok = false;
  if (auto& hook = detail::rename_hook()) {
    ok = hook(tmp_u8, path, error);
  } else {
    ok = platform::current().replace_file(tmp_u8, path, error);
  }
  if (!ok) {
    std::error_code ec;
    fs::remove(tmp, ec);
  }
  return ok;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(u8path(path), std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  out = ss.str();
  return true;
}

}  // namespace tramelo::core
