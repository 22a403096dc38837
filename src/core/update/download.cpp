#include "core/update/download.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/update/http.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using platform::u8path;

namespace {

// Removes the ".part" file however the download ends.
struct PartFile {
  fs::path path;
  ~PartFile() {
    std::error_code ec;
    fs::remove(path, ec);  // nothing there is the usual case
  }
};

}  // namespace

DownloadResult download_client_update(
    const std::string& url, const std::string& dest_path,
    const std::function<void(std::int64_t, std::int64_t)>& on_progress,
    const std::function<bool()>& is_cancelled) {
  DownloadResult result;
  PartFile part{u8path(dest_path + ".part")};
  try {
    std::ofstream out(part.path, std::ios::binary | std::ios::trunc);
    if (!out) {
      result.error = "无法写入 " + platform::path_u8(part.path);
      return result;
    }
    std::int64_t total = 0;
    std::int64_t received = 0;
    std::int64_t reported = 0;
    long start_status = 0;
    bool cancelled = false;
    bool write_failed = false;

    update_http::StreamHandlers h;
    h.on_start = [&](long status, std::int64_t length) {
      start_status = status;
      total = length;
    };
    h.on_data = [&](const char* data, std::size_t size) {
      if (start_status >= 400) return false;  // an error page is not the package
      if (is_cancelled && is_cancelled()) {
        cancelled = true;
        return false;
      }
      out.write(data, static_cast<std::streamsize>(size));
      if (!out) {
        write_failed = true;
        return false;
      }
      received += static_cast<std::int64_t>(size);
      if (on_progress &&
          (received - reported >= UPDATE_PROGRESS_STEP || (total > 0 && received >= total))) {
        reported = received;
        on_progress(received, total);
      }
      return true;
    };
    h.should_stop = [&] {
      if (is_cancelled && is_cancelled()) cancelled = true;
      return cancelled;
    };

    std::string error;
    const long status =
        update_http::stream(url, UPDATE_DOWNLOAD_TIMEOUT, h, error, UPDATE_READ_CHUNK);
    out.close();
    if (cancelled) {
      result.error = DOWNLOAD_CANCELLED;
    } else if (status >= 400) {
      result.error = "HTTP " + std::to_string(status);
    } else if (!error.empty()) {
      result.error = error;
    } else if (write_failed || !out) {
      result.error = "写入更新包失败";
    } else if (total > 0 && received != total) {
      result.error = "更新包不完整";
    }
    if (!result.error.empty()) return result;

    std::string move_error;
    if (!platform::current().replace_file(platform::path_u8(part.path), dest_path, move_error)) {
      result.error = move_error;
      return result;
    }
    result.ok = true;
    result.path = dest_path;
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

std::optional<std::string> fetch_package_signature(const std::string& package_url,
                                                   double timeout_seconds) {
  try {
    const auto r = update_http::get(package_url + ".sig", timeout_seconds);
    if (!r.ok || r.status != 200) return std::nullopt;
    return r.body;
  } catch (const std::exception&) {
    return std::nullopt;  // no signature means the package is not accepted
  }
}

std::string default_update_package_path() {
  return platform::path_u8(u8path(platform::current().temp_dir()) / UPDATE_PACKAGE_NAME);
}

}  // namespace tramelo::core
