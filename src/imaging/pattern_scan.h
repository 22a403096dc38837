// Folder scans of the pattern browser: the pattern files of some folders
// with their cached thumbnails as PNG bytes, ready to travel from a worker
// thread to the interface; and the full preview of one file, also as PNG.
//
//   if (auto scan = imaging::scan_pattern_folders(folders, QSize(240, 240), task.progress()))
//     for (auto& [index, png] : scan->thumbnails) ...   // index into scan->items
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/patterns/pattern_items.h"
#include "core/patterns/pds_reader.h"

namespace tramelo::imaging {

// The scans report "加载花型 {i}/{n}" as status and (i, n) as the item, for
// the first item, every 40th after it and the last, and stop on
// `progress.cancelled()`.
inline constexpr int SCAN_PROGRESS_EVERY = 40;

struct FolderScan {
  std::vector<core::PatternItem> items;                   // newest first
  std::vector<std::pair<int, QByteArray>> thumbnails;     // (item index, PNG bytes)
};

// The items of `folders` (core::collect_pattern_items) and, per item in that
// order, its cached thumbnail within `thumb_size`. Items without a picture
// have no thumbnail entry. nullopt when cancelled: a cancelled scan delivers
// nothing, not a part.
std::optional<FolderScan> scan_pattern_folders(const std::vector<std::string>& folders,
                                               QSize thumb_size,
                                               const core::Progress& progress = core::Progress::none());

// One file of the pattern library: its record, machine information and
// whether a thumbnail could be made.
struct LibraryEntry {
  core::PatternItem item;
  core::MachineInfo machine;
  bool has_thumbnail = false;
};

// Every pattern file under `roots` (at any depth) with its machine
// information; fills the thumbnail cache at `thumb_size` for each. nullopt
// when cancelled.
std::optional<std::vector<LibraryEntry>> scan_pattern_library(const std::vector<std::string>& roots,
                                                              QSize thumb_size,
                                                              const core::Progress& progress = core::Progress::none());

// The file's whole embedded picture as RGB PNG bytes; empty when it has none.
QByteArray extract_pds_image_png(const std::string& path);

// PNG bytes of `image`; empty when it cannot be encoded.
QByteArray encode_png(const QImage& image);

}  // namespace tramelo::imaging
