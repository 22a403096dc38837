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
  std::vector<fs::path> created;  // files and folders this call made, in order
  auto undo = [&] {
    for (auto it = created.rbegin(); it != created.rend(); ++it) fs::remove(*it, ec);
    if (!root_existed) fs::remove(root, ec);
  };
  auto make_dirs = [&](const fs::path& p) {
    std::vector<fs::path> missing;
    for (fs::path q = p; !q.empty() && q != root && !fs::exists(q, ec); q = q.parent_path())
      missing.push_back(q);
    fs::create_directories(p, ec);
    if (ec) return false;
    created.insert(created.end(), missing.rbegin(), missing.rend());
    return true;
  };
  if (!fs::create_directories(root, ec) && ec) {
    error = "无法创建目录：" + dir;
    return false;
  }

  for (zip_uint64_t i = 0; i < listing.entries.size(); ++i) {
    const std::string& name = listing.entries[i];
    const fs::path target = root / u8path(name).relative_path();
    if (name.back() == '/' || name.back() == '\\') {
      if (!make_dirs(target)) {
        error = "无法创建目录：" + platform::path_u8(target);
        undo();
        return false;
      }
      continue;
    }
    if (!make_dirs(target.parent_path())) {
      error = "无法创建目录：" + platform::path_u8(target.parent_path());
      undo();
      return false;
    }
    zip_file_t* f = zip_fopen_index(z.get(), i, 0);
    if (!f) {
      error = "无法读取更新包中的 " + name;
      undo();
      return false;
    }
    const bool existed = fs::exists(target, ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!existed) created.push_back(target);
    char buffer[65536];
    zip_int64_t got = 0;
    while (out && (got = zip_fread(f, buffer, sizeof buffer)) > 0)
      out.write(buffer, static_cast<std::streamsize>(got));
    zip_fclose(f);
    out.close();
    if (got < 0 || !out) {
      error = "解压失败：" + name;
      undo();
      return false;
    }
  }
  return true;
}

}  // namespace tramelo::core
