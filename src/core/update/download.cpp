/*
 * Fetches an update package over HTTP into a file, and its small detached signature into memory.
 * The package download hangs callbacks on one request: they write the body to a temporary file,
 * follow its size and decide when to stop, sharing local flags and counters with the code after
 * the request. That code turns the flags and the response into one error text, and commits the
 * temporary file to the destination only when there is none.
 */
#include "core/update/download.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/config/atomic_file.h"
#include "core/net/http.h"
#include "core/update/version_check.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using platform::u8path;

// A 16 MiB package gets 60 + 16777216 / 16384 = 1084 seconds. A negative size counts as 0 and
// leaves the bare 60.
double update_download_deadline(std::int64_t size) {
  return UPDATE_DOWNLOAD_TIMEOUT + static_cast<double>(std::max<std::int64_t>(size, 0)) /
                                       static_cast<double>(UPDATE_SLOWEST_RATE);
}

DownloadResult download_client_update(
    const std::string& url, const std::string& dest_path,
    const std::function<void(std::int64_t, std::int64_t)>& on_progress,
    const std::function<bool()>& is_cancelled, std::int64_t announced_size) {
  DownloadResult result;
  try {
    // "<name>.part-<unique>" beside the package until it is whole.
    AtomicFile out(dest_path);
    out.temp_name(platform::path_u8(u8path(dest_path).filename()) + ".part-");
    std::string open_error;
    if (!out.open(open_error)) {
      result.error = open_error;
      return result;
    }
    std::int64_t total = 0;
    std::int64_t received = 0;
    std::int64_t reported = 0;
    bool cancelled = false;
    bool too_slow = false;
    bool write_failed = false;
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    // With no announced size the deadline starts from the 1 GiB limit, 65596 seconds; on_start
    // recomputes it from the same starting moment once the server gives a length.
    auto deadline = began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                update_download_deadline(announced_size > 0 ? announced_size
                                                                            : UPDATE_SIZE_LIMIT)));

    auto req = update_request(url, UPDATE_DOWNLOAD_TIMEOUT);
    // The connection and any stall are bounded by the timeout; the whole
    // transfer by the deadline, which grows with the package.
    req.timeouts.total = 0;
    req.timeouts.idle = UPDATE_DOWNLOAD_TIMEOUT;
    req.max_body = announced_size > 0 ? announced_size : UPDATE_SIZE_LIMIT;
    req.on_start = [&](long, std::int64_t length) {
      total = length;
      if (announced_size <= 0 && length > 0)
        deadline = began + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(update_download_deadline(length)));
    };
    // Both reasons answer the request with the same true, so the flags keep them apart for the
    // error chosen after send.
    req.cancelled = [&] {
      if (is_cancelled && is_cancelled()) cancelled = true;
      if (Clock::now() > deadline) too_slow = true;
      return cancelled || too_slow;
    };
    req.sink = [&](const char* data, std::size_t size) {
      if (!out.write(data, size)) write_failed = true;
      return !write_failed;
    };
    // Without a length the second condition cannot hold, so a last piece smaller than the step
    // brings no report of its own.
    req.on_progress = [&](std::int64_t so_far, std::int64_t length) {
      received = so_far;
      if (on_progress &&
          (received - reported >= UPDATE_PROGRESS_STEP || (length > 0 && received >= length))) {
        reported = received;
        on_progress(received, length);
      }
    };

    const auto r = net::send(req);
    // The order matters: a stop asked for by the callbacks also ends the request early, so their
    // flags are tested before the response's own error, which would hide the real reason.
    if (cancelled) {
      result.error = DOWNLOAD_CANCELLED;
    } else if (too_slow) {
      result.error = DOWNLOAD_TOO_SLOW;
    } else if (r.status >= 400) {
      result.error = "HTTP " + std::to_string(r.status);
    } else if (r.error.kind == net::ErrorKind::too_large) {
      result.error = DOWNLOAD_TOO_LONG;
    } else if (write_failed) {
      result.error = "写入更新包失败";
    } else if (!r.answered()) {
      result.error = r.error.text;
    } else if (!r.ok()) {
      result.error = "HTTP " + std::to_string(r.status);
    } else if (total > 0 && received != total) {
      // Compared only when the server gave a length; 0 stands for unknown.
      result.error = "更新包不完整";
    }
    if (!result.error.empty()) return result;

    std::string commit_error;
    if (!out.commit(commit_error)) {
      result.error = out.failed() ? "写入更新包失败" : commit_error;
      return result;
    }
    // Set last, so an exception caught below still returns ok as false.
    result.ok = true;
    result.path = dest_path;
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

// Only status 200 yields a text, handed on exactly as received. Everything else becomes nullopt,
// which verify_update_package treats like a wrong signature.
std::optional<std::string> fetch_package_signature(const std::string& package_url,
                                                   double timeout_seconds) {
  try {
    auto req = update_request(package_url + ".sig", timeout_seconds);
    req.max_body = 4096;  // a signature is a few dozen bytes
    const auto r = net::send(req);
    if (!r.ok() || r.status != 200) return std::nullopt;
    return r.body;
  } catch (const std::exception&) {
    return std::nullopt;  // no signature means the package is not accepted
  }
}

std::string default_update_package_path() {
  return platform::path_u8(u8path(platform::current().temp_dir()) / UPDATE_PACKAGE_NAME);
}

}  // namespace tramelo::core
