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
// Without a size from the version check or the server, no package is taken
// beyond this.
inline constexpr std::int64_t UPDATE_SIZE_LIMIT = std::int64_t{1} << 30;
// The whole download may take UPDATE_DOWNLOAD_TIMEOUT plus the time the
// package needs at this many bytes a second: a server that drips the bytes
// cannot hold the dialog forever.
inline constexpr std::int64_t UPDATE_SLOWEST_RATE = 16384;
inline constexpr const char* UPDATE_PACKAGE_NAME = "tramelo_client_update.zip";
inline constexpr const char* DOWNLOAD_CANCELLED = "下载已取消";
inline constexpr const char* DOWNLOAD_TOO_LONG = "更新包超过服务器公布的大小，已丢弃";
inline constexpr const char* DOWNLOAD_TOO_SLOW = "下载超时，请检查网络后重试";

struct DownloadResult {
  bool ok = false;
  std::string path;   // dest_path on success
  std::string error;  // why it failed
};

// Seconds the whole download of a package of `size` bytes may take.
double update_download_deadline(std::int64_t size);

// Downloads `url` into a "<name>.part-<unique>" file beside dest_path, then
// moves it over dest_path.
// on_progress(received, total) follows every 512 KiB and at the total (total
// 0 when the server sent no Content-Length); is_cancelled() is polled before
// each chunk and fails the download with "下载已取消". The body may not be
// longer than `announced_size` (the version check's size; when 0, the
// Content-Length, else UPDATE_SIZE_LIMIT): a longer one fails with
// DOWNLOAD_TOO_LONG. Whatever happens, no part file is left behind.
DownloadResult download_client_update(
    const std::string& url, const std::string& dest_path,
    const std::function<void(std::int64_t received, std::int64_t total)>& on_progress = {},
    const std::function<bool()>& is_cancelled = {}, std::int64_t announced_size = 0);

// The package's detached signature, published beside it at url + ".sig";
// nullopt when it cannot be fetched.
std::optional<std::string> fetch_package_signature(const std::string& package_url,
                                                   double timeout_seconds = 30);

// {temp}/tramelo_client_update.zip
std::string default_update_package_path();

}  // namespace tramelo::core
