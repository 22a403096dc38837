/*
 * Walks folders for pattern files, pairs them with thumbnails, and turns pictures into PNG bytes.
 * Both scans first collect the whole item list, then visit it in order, asking before each item
 * whether to stop. Only the folder scan reports progress and returns picture bytes; the library
 * scan records just whether a thumbnail came back.
 */
#include "imaging/pattern_scan.h"

#include <QBuffer>

#include "imaging/pds_preview.h"
#include "imaging/thumbnail_cache.h"

namespace tramelo::imaging {

namespace {

// The first item, every 40th after it and the last: enough to show movement
// without flooding the interface thread with queued reports.
void report(const core::Progress& progress, std::size_t i, std::size_t n) {
  // With n = 100 this lets through i = 0, 40, 80 and 99.
  if (i % SCAN_PROGRESS_EVERY != 0 && i + 1 != n) return;
  progress.status("加载花型 " + std::to_string(i + 1) + "/" + std::to_string(n));
  progress.item(i, n);
}

// The folder walk only asks whether to stop: its own reports would mix with
// the scan's.
core::Progress cancel_only(const core::Progress& progress) {
  core::Progress out;
  // Holds a reference, so the caller's progress must outlive the returned object.
  out.is_cancelled = [&progress] { return progress.cancelled(); };
  return out;
}

}  // namespace

QByteArray encode_png(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
  return png;
}

std::optional<FolderScan> scan_pattern_folders(const std::vector<std::string>& folders,
                                               QSize thumb_size, const core::Progress& progress) {
  FolderScan scan;
  scan.items = core::collect_pattern_items(folders, cancel_only(progress));
  // A cancelled walk may have returned a partial list, so it is dropped here.
  if (progress.cancelled()) return std::nullopt;
  const std::size_t n = scan.items.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (progress.cancelled()) return std::nullopt;
    if (auto thumb = get_cached_thumbnail(scan.items[i].path, thumb_size).first) {
      QByteArray png = encode_png(*thumb);
      // The item index travels with the bytes because items without a thumbnail leave gaps: pairs
      // may run 0, 2, 3.
      if (!png.isEmpty()) scan.thumbnails.emplace_back(static_cast<int>(i), std::move(png));
    }
    report(progress, i, n);
  }
  return scan;
}

std::optional<std::vector<LibraryEntry>> scan_pattern_library(const std::vector<std::string>& roots,
                                                              QSize thumb_size,
                                                              const core::Progress& progress) {
  std::vector<LibraryEntry> out;
  for (auto& item : core::collect_pattern_items(roots, cancel_only(progress))) {
    if (progress.cancelled()) return std::nullopt;
    LibraryEntry entry;
    entry.machine = core::get_pds_machine_info(item.path);
    entry.has_thumbnail = get_cached_thumbnail(item.path, thumb_size).first.has_value();
    // Moved last, because the two calls above still read item.path.
    entry.item = std::move(item);
    out.push_back(std::move(entry));
  }
  // Catches a stop during the last item, or during a walk that returned nothing and so never
  // entered the loop.
  if (progress.cancelled()) return std::nullopt;
  return out;
}

QByteArray extract_pds_image_png(const std::string& path) {
  const auto image = extract_pds_image(path);
  if (!image) return {};
  return encode_png(image->convertToFormat(QImage::Format_RGB888));
}

}  // namespace tramelo::imaging
