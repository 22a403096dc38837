/*
 * Copies files with their modification time and lists folder trees in a repeatable order. A copy
 * streams the source through an AtomicFile, so the bytes reach the target name only through its
 * commit. The walk keeps its own stack of folders and sorts every level before using it. A failed
 * copy returns a text, while the walk passes over what it cannot open.
 */
#include "core/config/file_copy.h"

#include "core/config/atomic_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using platform::path_u8;
using platform::u8path;

bool copy_file_keep_times(const std::string& from, const std::string& to, std::string& error) {
  const fs::path src = u8path(from);
  const fs::path dst = u8path(to);
  std::error_code ec;
  if (!dst.parent_path().empty()) fs::create_directories(dst.parent_path(), ec);
  // This call resets `ec`, so a failure to create the folder is not reported from here.
  const auto mtime = fs::last_write_time(src, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  std::ifstream in(src, std::ios::binary);
  if (!in) {
    error = "无法读取 " + from;
    return false;
  }
  AtomicFile out(to);
  out.modified_time(mtime);
  if (!out.open(error)) return false;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually falls short and fails the stream, yet gcount still holds its bytes:
    // 2.5 MiB arrives as 1, 1 and 0.5 MiB.
    if (in.gcount() > 0 && !out.write(buffer.data(), static_cast<std::size_t>(in.gcount()))) break;
  }
  // Reaching the end also sets failbit, so only badbit marks a read error.
  if (in.bad()) {
    error = "无法读取 " + from;
    return false;  // the temporary file goes with `out`
  }
  return out.commit(error);
}

void sort_by_name(std::vector<fs::path>& paths) {
  std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
    return path_u8(a.filename()) < path_u8(b.filename());
  });
}

std::vector<std::string> walk_files(const std::string& folder, bool skip_backups) {
  std::vector<std::string> out;
  std::error_code ec;
  const fs::path root = u8path(folder);
  if (!fs::is_directory(root, ec)) return out;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    // The whole path is tested, so a root inside such a folder gives an empty list.
    if (skip_backups && path_u8(dir).find(".pds_backup") != std::string::npos) continue;
    std::vector<fs::path> subdirs, files;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code dec;
      if (it->is_directory(dec)) {
        // is_directory follows links, so a linked folder lands here and is neither entered nor
        // listed, which keeps link cycles out.
        if (!it->is_symlink(dec)) subdirs.push_back(it->path());
      } else {
        files.push_back(it->path());
      }
    }
    // The order the file system lists in differs between systems: every
    // walk takes names in one defined order, so the same folder gives the
    // same rows and workbooks everywhere.
    sort_by_name(files);
    sort_by_name(subdirs);
    for (auto& f : files) out.push_back(path_u8(f));
    // Depth first: push the subfolders reversed.
    for (auto s = subdirs.rbegin(); s != subdirs.rend(); ++s) stack.push_back(*s);
  }
  return out;
}

}  // namespace tramelo::core
