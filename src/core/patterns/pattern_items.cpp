/*
 * Turns folders into a list of file records, newest first. Each folder is walked by
 * find_pds_files, and each path found goes through read_pattern_item, which yields a record only
 * when status, size and time can all be read. The record's path comes from normalise_pattern_path,
 * so different spellings of one location compare equal.
 */
#include "core/patterns/pattern_items.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "core/patterns/folders.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using platform::path_u8;
using platform::u8path;

std::string normalise_pattern_path(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(u8path(path), ec);
  // Without an absolute form the text is used as given, so the result may stay relative.
  if (ec) p = u8path(path);
  p = p.lexically_normal();
  p.make_preferred();
  std::string out = path_u8(p);
  // "C:\dir\" and "/dir/" name the same folder as without the separator.
  while (out.size() > 1 && (out.back() == '/' || out.back() == '\\') &&
         out[out.size() - 2] != ':')
    out.pop_back();
  return out;
}

bool has_pds_extension(const std::string& path) {
  // The length test comes first because size() - 4 would wrap around on a shorter name.
  return path.size() >= 4 &&
         platform::ascii_lower(std::string_view(path).substr(path.size() - 4)) == ".pds";
}

std::optional<PatternItem> read_pattern_item(const std::string& path, std::string* error) {
  const fs::path p = u8path(path);
  std::error_code ec;
  const auto status = fs::status(p, ec);
  if (ec || !fs::is_regular_file(status)) {
    if (error) *error = ec ? ec.message() : std::string("not a file");
    return std::nullopt;
  }
  const auto size = fs::file_size(p, ec);
  if (ec) {
    if (error) *error = ec.message();
    return std::nullopt;
  }
  const auto time = fs::last_write_time(p, ec);
  if (ec) {
    if (error) *error = ec.message();
    return std::nullopt;
  }
  // The file clock's epoch is unspecified, so the time is moved to the system clock before it is
  // counted.
  const auto since_epoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
  PatternItem item;
  item.path = normalise_pattern_path(path);
  // Only the last extension goes: "a.b.pds" gives "a.b".
  item.name = path_u8(p.stem());
  item.size = size;
  item.mtime = std::chrono::duration<double>(since_epoch).count();
  return item;
}

std::vector<PatternItem> collect_pattern_items(const std::vector<std::string>& folders,
                                               const Progress& progress) {
  std::vector<PatternItem> items;
  for (const auto& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(u8path(folder), ec)) continue;
    for (const auto& file : find_pds_files(folder)) {
      // Asked once per file, after the folder's whole walk; records gathered so far are dropped.
      if (progress.cancelled()) return {};
      if (auto item = read_pattern_item(file)) items.push_back(std::move(*item));
    }
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const PatternItem& a, const PatternItem& b) { return a.mtime > b.mtime; });
  return items;
}

}  // namespace tramelo::core
