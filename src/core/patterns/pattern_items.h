// The pattern files a browser lists: one record per file with what a card
// shows (name, size, time), gathered from dropped folders or single files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/config/progress.h"

namespace tramelo::core {

struct PatternItem {
  // Absolute, lexically normal, with the system's own separators (backslashes
  // on Windows); the key of the item wherever it is listed.
  std::string path;
  std::string name;    // file name without its extension
  std::uint64_t size = 0;
  double mtime = 0;    // seconds since the epoch, with fraction

  bool operator==(const PatternItem&) const = default;
};

// `path` made absolute and lexically normal, with the system's separators.
std::string normalise_pattern_path(const std::string& path);

// Whether the name ends in ".pds", in any letter case.
bool has_pds_extension(const std::string& path);

// The record of one file; nullopt when its size or time cannot be read (or it
// is not a regular file). `error`, when given, says why.
std::optional<PatternItem> read_pattern_item(const std::string& path, std::string* error = nullptr);

// The records of every pattern file under each folder, folders in the given
// order (entries that are no longer folders are passed over, overlapping ones
// are not merged), files in find_pds_files order, then sorted newest first;
// files of equal time keep that discovery order. Unreadable files are left
// out. Stops early with an empty list once `progress.cancelled()` says so.
std::vector<PatternItem> collect_pattern_items(const std::vector<std::string>& folders,
                                               const Progress& progress = Progress::none());

}  // namespace tramelo::core
