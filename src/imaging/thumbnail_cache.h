// Small PNG thumbnails of pattern previews, cached on disk in ".thumb_cache"
// under the application folder and keyed by the file's identity (path,
// modification time, size), so a folder seen before shows its thumbnails
// without reading every pattern file again. Bounded, trimmed oldest first.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <QImage>
#include <QSize>

#include "core/patterns/pds_reader.h"

namespace tramelo::imaging {

struct ThumbnailCache {
  static constexpr const char* FOLDER = ".thumb_cache";
  static constexpr double LIMIT_MB = 500;

  // {application folder}/.thumb_cache
  static std::string folder();
  // MD5 (32 lower-case hex digits) of "{absolute path}_{mtime}_{size}", or of
  // the absolute path alone when the file's status cannot be read.
  static std::string key(const std::string& path);
  // "{key}_{w}x{h}.png"
  static std::string file_name(const std::string& key, QSize size);
};

// The thumbnail of a pattern file fitting within `size` (never enlarged), and
// whether it came from the cache. A new thumbnail is written to the cache and
// a trim is started in the background.
std::pair<std::optional<QImage>, bool> get_cached_thumbnail(const std::string& path,
                                                            QSize size = QSize(50, 50));

// What the workbench shows of a pattern file: its machine values and its
// thumbnail (as get_cached_thumbnail gives it), from one read of the file.
// The cache holds pictures only, so the machine values always need the
// file; a picture missing from the cache is made from those same bytes
// instead of a second read.
struct PatternLook {
  core::MachineInfo info;
  std::optional<QImage> thumbnail;
  bool thumbnail_cached = false;
};
PatternLook read_pattern_look(const std::string& path, QSize size);

// Deletes the oldest ".png" files of the cache until they total at most
// `max_size_mb` MiB. Every failure is ignored.
void _clean_thumb_cache(double max_size_mb = ThumbnailCache::LIMIT_MB);

}  // namespace tramelo::imaging
