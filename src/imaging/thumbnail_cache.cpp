#include "imaging/thumbnail_cache.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QByteArray>

#include "core/config/app_config.h"
#include "core/config/atomic_file.h"
#include "core/config/crash_log.h"
#include "imaging/pds_preview.h"
#include "imaging/qt_text.h"
#include "imaging/resample.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::imaging {

namespace fs = std::filesystem;
using platform::path_u8;
using platform::u8path;

namespace {


bool ends_with_png(const std::string& name) {
  return name.size() >= 4 &&
         platform::ascii_lower(std::string_view(name).substr(name.size() - 4)) == ".png";
}

// Deletes the oldest ".png" files of `dir` until they total at most `limit`
// bytes; returns the total left. A trim may still be finishing while the
// program's static objects are torn down at exit, so this uses no Qt, only
// the standard library.
std::uintmax_t trim_folder(const fs::path& dir, std::uintmax_t limit) {
  struct Item {
    fs::path path;
    std::uintmax_t size;
    fs::file_time_type mtime;
  };
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return 0;
  std::vector<Item> items;
  std::uintmax_t total = 0;
  fs::directory_iterator it(dir, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (!ends_with_png(path_u8(it->path().filename()))) continue;
    std::error_code e1, e2;
    const auto size = it->file_size(e1);
    const auto mtime = it->last_write_time(e2);
    if (e1 || e2) continue;  // gone meanwhile
    items.push_back({it->path(), size, mtime});
    total += size;
  }
  if (total <= limit) return total;
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.mtime < b.mtime; });
  for (const auto& item : items) {
    if (total <= limit) break;
    // Another trim may have deleted it already: then it is simply skipped.
    std::error_code e;
    if (fs::remove(item.path, e) && !e) total -= item.size;
  }
  return total;
}

// Trims started by new thumbnails. At most one runs at a time; requests that
// arrive meanwhile make it go round again. A folder load writes hundreds of
// thumbnails, and a listing of the whole cache per write would cost more than
// the thumbnails themselves, so the runner keeps what the last listing found
// plus what was written since, and lists again only when that sum passes the
// limit or the listing is older than a minute (the cache may change outside
// this process).
//
// The runner's thread is joined when the runner is destroyed at exit, so a
// trim started by a short-lived process (tramelo-cli writes one thumbnail
// and ends) finishes instead of dying with the process; one trim is seconds
// at most.
class TrimRunner {
 public:
  TrimRunner() = default;
  TrimRunner(const TrimRunner&) = delete;
  TrimRunner& operator=(const TrimRunner&) = delete;
  ~TrimRunner() { wait(); }

  void request(const fs::path& dir, std::uintmax_t limit, std::uintmax_t written) {
    std::lock_guard lock(mutex_);
    Folder& f = folders_[dir];
    f.limit = limit;
    f.written += written;
    f.pending = true;
    if (running_) return;
    running_ = true;
    // The previous run has cleared running_ and touches nothing after that,
    // so joining it under the lock cannot wait for the lock.
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread(
        [this] { core::run_thread_body("thumbnail cache trim", [this] { run(); }); });
  }

  // Waits for the trim in progress, if any.
  void wait() {
    std::thread running;
    {
      std::lock_guard lock(mutex_);
      running = std::move(thread_);
    }
    if (running.joinable()) running.join();
  }

 private:
  struct Folder {
    std::uintmax_t limit = 0;
    std::uintmax_t listed = 0;   // total at the last listing
    std::uintmax_t written = 0;  // bytes written since
    std::optional<std::chrono::steady_clock::time_point> listed_at;
    bool pending = false;
  };

  void run() {
    for (;;) {
      fs::path dir;
      std::uintmax_t limit = 0;
      {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(folders_.begin(), folders_.end(), [](const auto& e) { return e.second.pending; });
        if (it == folders_.end()) {
          running_ = false;
          return;
        }
        Folder& f = it->second;
        f.pending = false;
        const auto now = std::chrono::steady_clock::now();
        const bool fresh = f.listed_at && now - *f.listed_at < std::chrono::minutes(1);
        if (fresh && f.listed + f.written <= f.limit) continue;
        dir = it->first;
        limit = f.limit;
        f.written = 0;
        f.listed_at = now;
      }
      std::uintmax_t left = 0;
      try {
        left = trim_folder(dir, limit);
      } catch (...) {
      }
      std::lock_guard lock(mutex_);
      folders_[dir].listed = left;
    }
  }

  std::mutex mutex_;
  std::map<fs::path, Folder> folders_;
  bool running_ = false;
  std::thread thread_;
};

TrimRunner& trim_runner() {
  static TrimRunner runner;
  return runner;
}

// Writes the PNG under a temporary name in the cache folder and moves it
// into place, so a reader never meets half a PNG. No flush to the disk: a
// cache entry lost or damaged by a power cut only costs a new extraction.
// Returns the bytes written, or nullopt.
std::optional<std::uintmax_t> write_whole_png(const QImage& image, const fs::path& file) {
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
  core::AtomicFile out(path_u8(file));
  out.temp_name("write-", ".tmp");
  std::string error;
  if (!out.open(error) || !out.write(png.constData(), static_cast<std::size_t>(png.size())) ||
      !out.commit(error))
    return std::nullopt;
  return static_cast<std::uintmax_t>(png.size());
}

std::uintmax_t limit_bytes(double max_size_mb) {
  return static_cast<std::uintmax_t>(std::max(0.0, max_size_mb) * 1024.0 * 1024.0);
}

}  // namespace

std::string ThumbnailCache::folder() { return path_u8(u8path(core::get_app_dir()) / FOLDER); }

std::string ThumbnailCache::key(const std::string& path) {
  std::error_code ec;
  const fs::path p = u8path(path);
  const std::string abs = path_u8(fs::absolute(p, ec).lexically_normal());
  std::string text = abs;
  std::error_code e1, e2;
  const auto mtime = fs::last_write_time(p, e1);
  const auto size = fs::file_size(p, e2);
  if (!e1 && !e2) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                        .count();
    const long long sec = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
    const long long frac = ns - sec * 1000000000;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%lld.%09lld", sec, frac);
    text += "_" + std::string(stamp) + "_" + std::to_string(size);
  }
  return platform::current().md5_hex(text.data(), text.size());
}

std::string ThumbnailCache::file_name(const std::string& key, QSize size) {
  return key + "_" + std::to_string(size.width()) + "x" + std::to_string(size.height()) + ".png";
}

namespace {

// The cached thumbnail, else one made from `preview()` and cached.
template <typename Preview>
std::pair<std::optional<QImage>, bool> cached_thumbnail(const std::string& path, QSize size,
                                                        Preview preview_of) {
  try {
    const fs::path dir = u8path(ThumbnailCache::folder());
    std::error_code ec;
    fs::create_directories(dir, ec);
    const bool have_dir = fs::is_directory(dir, ec);
    const fs::path file = dir / ThumbnailCache::file_name(ThumbnailCache::key(path), size);

    if (have_dir && fs::exists(file, ec)) {
      QImage cached(qpath(file), "PNG");
      if (!cached.isNull()) return {cached.convertToFormat(QImage::Format_RGB888), true};
      // A file that does not decode is replaced below.
    }

    auto preview = preview_of();
    if (!preview) return {std::nullopt, false};
    const QSize fitted = fit_within(preview->size(), size);
    QImage thumb = fitted == preview->size() ? *preview : resize_bicubic(*preview, fitted);
    if (thumb.isNull()) return {std::nullopt, false};

    if (have_dir) {
      if (const auto written = write_whole_png(thumb, file))
        trim_runner().request(dir, limit_bytes(ThumbnailCache::LIMIT_MB), *written);
    }
    return {thumb, false};
  } catch (...) {
    return {std::nullopt, false};
  }
}

}  // namespace

std::pair<std::optional<QImage>, bool> get_cached_thumbnail(const std::string& path, QSize size) {
  return cached_thumbnail(path, size, [&] { return extract_pds_image(path); });
}

PatternLook read_pattern_look(const std::string& path, QSize size) {
  PatternLook look;
  const auto contents = core::read_pds_contents(path);
  const std::string_view bytes =
      contents ? std::string_view(reinterpret_cast<const char*>(contents->data()), contents->size())
               : std::string_view();
  if (contents) look.info = core::detail::machine_info_from_contents(bytes);
  auto [thumb, cached] = cached_thumbnail(path, size, [&]() -> std::optional<QImage> {
    if (!contents) return std::nullopt;
    return preview_from_contents(bytes);
  });
  look.thumbnail = std::move(thumb);
  look.thumbnail_cached = cached;
  return look;
}

void _clean_thumb_cache(double max_size_mb) {
  try {
    trim_folder(u8path(ThumbnailCache::folder()), limit_bytes(max_size_mb));
  } catch (...) {
  }
}

}  // namespace tramelo::imaging
