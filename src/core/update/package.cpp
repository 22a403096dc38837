#include "core/update/package.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/config/fs_util.h"
#include "core/update/signature.h"
#include "core/update/update_script.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using platform::u8path;

namespace {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

Zip open_zip(const std::string& path, std::string& error) {
  int code = 0;
  // The narrow name is the file system's own on POSIX; Windows builds of
  // libzip take UTF-8 here.
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    error = std::string("无法读取更新包：") + zip_error_strerror(&e);
    zip_error_fini(&e);
  }
  return Zip(z);
}

bool is_symlink_entry(zip_t* z, zip_uint64_t i) {
  zip_uint8_t os = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, i, 0, &os, &attributes) != 0) return false;
  if (os != ZIP_OPSYS_UNIX) return false;
  return ((attributes >> 16) & 0170000) == 0120000;
}

}  // namespace

std::optional<std::string> unsafe_entry_reason(std::string_view name) {
  if (name.empty()) return "空的路径";
  if (name.front() == '/' || name.front() == '\\') return "绝对路径";
  // Every part, not only the first: Windows reads "a/C:x" or "a/b:stream"
  // as a drive or an alternate data stream, and tar follows it there.
  std::size_t start = 0;
  std::size_t index = 0;
  while (start <= name.size()) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return "含有 \"..\" 的路径";
    if (part.find(':') != std::string_view::npos)
      return index == 0 && part.size() >= 2 && part[1] == ':' ? "带盘符的路径" : "含有 \":\" 的路径";
    if (end == std::string_view::npos) break;
    // An empty part ("a//b") is only allowed as the folder mark at the end.
    if (part.empty()) return "含有空的路径段";
    start = end + 1;
    ++index;
  }
  return std::nullopt;
}

std::optional<std::string> outside_top_folder_reason(std::string_view name) {
  const std::string_view top = UPDATE_TOP_FOLDER;
  if (name.size() > top.size() && name.substr(0, top.size()) == top &&
      (name[top.size()] == '/' || name[top.size()] == '\\'))
    return std::nullopt;
  return std::string("不在 ") + UPDATE_TOP_FOLDER + " 文件夹中的条目";
}

PackageCheck list_update_package(const std::string& zip_path) {
  PackageCheck check;
  Zip z = open_zip(zip_path, check.error);
  if (!z) return check;
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* raw = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!raw) {
      check.error = "无法读取更新包的目录";
      return check;
    }
    const std::string name = raw;
    if (const auto reason = unsafe_entry_reason(name)) {
      check.error = "更新包含有不安全的路径（" + *reason + "）：" + name;
      return check;
    }
    if (const auto reason = outside_top_folder_reason(name)) {
      check.error = "更新包含有" + *reason + "：" + name;
      return check;
    }
    if (is_symlink_entry(z.get(), static_cast<zip_uint64_t>(i))) {
      check.error = "更新包含有符号链接：" + name;
      return check;
    }
    check.entries.push_back(name);
  }
  check.ok = true;
  return check;
}

PackageCheck verify_update_package(const std::string& zip_path,
                                   const std::optional<std::string>& signature,
                                   const std::string& public_key) {
  PackageCheck check;
  std::string bytes;
  if (!read_file(zip_path, bytes)) {
    check.error = "无法读取更新包";
  } else if (!signature || !verify_signature(bytes, *signature, public_key)) {
    check.error = PACKAGE_SIGNATURE_FAILED;
  } else {
    check = list_update_package(zip_path);
  }
  if (!check.ok) {
    std::error_code ec;
    fs::remove(u8path(zip_path), ec);  // a missing file is already gone
  }
  return check;
}

namespace {

// Removes a folder this code made; errors are left to the caller's checks.
void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Writes every entry of the package under `stage` and checks that each file
// is whole: all its bytes read (libzip checks the CRC at the end) and
// written, and its size on disk the size the archive gives.
bool extract_all(zip_t* z, const std::vector<std::string>& entries, const fs::path& stage,
                 std::string& error) {
  std::error_code ec;
  for (zip_uint64_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i];
    const fs::path target = stage / u8path(name).relative_path();
    if (name.back() == '/' || name.back() == '\\') {
      fs::create_directories(target, ec);
      if (ec) {
        error = "无法创建目录：" + platform::path_u8(target);
        return false;
      }
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      error = "无法创建目录：" + platform::path_u8(target.parent_path());
      return false;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      error = "无法读取更新包中的 " + name;
      return false;
    }
    zip_file_t* f = zip_fopen_index(z, i, 0);
    if (!f) {
      error = "无法读取更新包中的 " + name;
      return false;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    char buffer[65536];
    zip_int64_t got = 0;
    while (out && (got = zip_fread(f, buffer, sizeof buffer)) > 0)
      out.write(buffer, static_cast<std::streamsize>(got));
    zip_fclose(f);
    out.close();
    if (out && got < 0) {
      error = "更新包中的文件已损坏：" + name;
      return false;
    }
    const auto size = fs::file_size(target, ec);
    if (!out || ec || size != st.size) {
      error = "解压失败（磁盘空间可能不足）：" + name;
      return false;
    }
  }
  return true;
}

// Copies into `to` every file and folder of `from` that `to` does not have:
// what the user keeps in the program folder (settings, sign-in, backups)
// and the package does not bring.
bool copy_missing(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(from, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path rel = it->path().lexically_relative(from);
    const fs::path target = to / rel;
    if (fs::exists(target, ec)) {
      // A folder the package has: look inside it. A file: the package's wins.
      continue;
    }
    if (it->is_directory(ec)) {
      fs::create_directories(target, ec);
    } else {
      fs::copy_file(it->path(), target, ec);
    }
    if (ec) {
      error = "复制现有文件失败（磁盘空间可能不足）：" + platform::path_u8(rel);
      return false;
    }
  }
  if (ec) {
    error = "无法读取现有文件：" + platform::path_u8(from);
    return false;
  }
  return true;
}

}  // namespace

bool unpack_update_package(const std::string& zip_path, const std::string& dir,
                           std::string& error) {
  const PackageCheck listing = list_update_package(zip_path);
  if (!listing.ok) {
    error = listing.error;
    return false;
  }
  Zip z = open_zip(zip_path, error);
  if (!z) return false;

  const fs::path root = u8path(dir);
  std::error_code ec;
  const bool root_existed = fs::exists(root, ec);
  if (!fs::create_directories(root, ec) && ec) {
    error = "无法创建目录：" + dir;
    return false;
  }
  const fs::path top = root / u8path(UPDATE_TOP_FOLDER);
  const fs::path stage = root / u8path(UPDATE_STAGING_NAME);  // holds wefton/ while it is built
  const fs::path old = root / u8path(UPDATE_OLD_NAME);
  // Whatever fails, the folder in place stays as it was and nothing made here remains.
  auto fail = [&] {
    remove_tree(stage);
    if (!root_existed) fs::remove(root, ec);
    return false;
  };
  remove_tree(stage);  // left by an earlier attempt of ours
  if (fs::exists(stage, ec) || !fs::create_directories(stage, ec)) {
    error = "无法创建目录：" + platform::path_u8(stage);
    return fail();
  }
  if (!extract_all(z.get(), listing.entries, stage, error)) return fail();
  const fs::path staged_top = stage / u8path(UPDATE_TOP_FOLDER);
  fs::create_directories(staged_top, ec);  // an empty package still swaps in a folder

  const bool top_existed = fs::is_directory(top, ec);
  if (top_existed) {
    if (!copy_missing(top, staged_top, error)) return fail();
    remove_tree(old);
    fs::rename(top, old, ec);
    if (ec) {
      error = "无法替换文件夹（其中的文件可能正被占用）：" + platform::path_u8(top);
      return fail();
    }
  }
  fs::rename(staged_top, top, ec);
  if (ec) {
    if (top_existed) {
      std::error_code back;
      fs::rename(old, top, back);  // the old folder goes back
    }
    error = "无法替换文件夹：" + platform::path_u8(top);
    return fail();
  }
  remove_tree(stage);
  if (top_existed) remove_tree(old);
  return true;
}

}  // namespace tramelo::core
