// Downloading the update package and its signature.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tramelo::core {

inline constexpr std::size_t UPDATE_READ_CHUNK = 262144;      // bytes per read
inline constexpr std::int64_t UPDATE_PROGRESS_STEP = 524288;  // bytes between reports
inline constexpr double UPDATE_DOWNLOAD_TIMEOUT = 60;         // seconds
inline constexpr const char* UPDATE_PACKAGE_NAME = "tramelo_client_update.zip";
inline constexpr const char* DOWNLOAD_CANCELLED = "下载已取消";

struct DownloadResult {
  bool ok = false;
  std::string path;   // dest_path on success
  std::string error;  // why it failed
};

// Downloads `url` into dest_path + ".part", then moves it over dest_path.
// on_progress(received, total) follows every 512 KiB and at the total (total
// 0 when the server sent no Content-Length); is_cancelled() is polled before
// each chunk and fails the download with "下载已取消". Whatever happens, no
// ".part" file is left behind.
DownloadResult download_client_update(
    const std::string& url, const std::string& dest_path,
    const std::function<void(std::int64_t received, std::int64_t total)>& on_progress = {},
    const std::function<bool()>& is_cancelled = {});

// The package's detached signature, published beside it at url + ".sig";
// nullopt when it cannot be fetched.
std::optional<std::string> fetch_package_signature(const std::string& package_url,
                                                   double timeout_seconds = 30);

// {temp}/tramelo_client_update.zip
std::string default_update_package_path();

}  // namespace tramelo::core
