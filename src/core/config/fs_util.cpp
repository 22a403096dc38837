/*
 * Reads and writes whole files, tests for read-only ones, and holds the one process-wide hook that
 * can stand in for a rename. Writing goes through AtomicFile, whose commit gives the final answer.
 */
#include "core/config/fs_util.h"

#include "core/config/atomic_file.h"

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
// False with `handled` false means no hook is set, not a failed move, so check `handled` first.
bool run_rename_hook(const std::string& from, const std::string& to, std::string& error, bool& handled) {
  auto& hook = rename_hook();
  handled = static_cast<bool>(hook);
  return handled && hook(from, to, error);
}
}  // namespace detail

bool atomic_write_file(const std::string& path, std::string_view bytes, std::string& error) {
  AtomicFile file(path);
  if (!file.open(error)) return false;
  file.write(bytes);
  return file.commit(error);
}

bool is_read_only_file(const std::string& path) {
  std::error_code ec;
  const auto status = fs::status(u8path(path), ec);
  // A missing path or a folder gives false.
  return !ec && fs::is_regular_file(status) &&
         (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(u8path(path), std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  // An empty file fails only `ss`, so it still reads as an empty string.
  if (in.bad()) return false;
  out = ss.str();
  return true;
}

}  // namespace tramelo::core
