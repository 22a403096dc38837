/*
 * Runs blocking GETs through libcurl, either collecting the body in memory or passing it on piece
 * by piece. Each call builds its own handle with shared basic options, adds its timeouts and
 * callbacks, performs the transfer and frees the handle on return. For a streamed transfer, a
 * small state object on the stack links libcurl's C callbacks to the caller's handlers and records
 * whether they asked to stop.
 */
#include "core/update/http.h"

#include <curl/curl.h>

#include <mutex>

#include "core/config/server_url.h"

namespace tramelo::core::update_http {

namespace {

// Callers sit on several threads, so call_once makes the first one initialise libcurl while the
// others wait for it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns the handle and the header list. libcurl keeps only a pointer to the list, so it has to
// outlive the transfer; copying is barred because two owners would free both twice.
struct Easy {
  CURL* h = nullptr;
  curl_slist* headers = nullptr;
  Easy() {
    global_init();
    h = curl_easy_init();
    headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  }
  ~Easy() {
    curl_slist_free_all(headers);
    if (h) curl_easy_cleanup(h);
  }
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;

  void setup(const std::string& url, double timeout_seconds) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // Only the web's schemes: a configured address must not reach files.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    const long ms = static_cast<long>(timeout_seconds * 1000);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
  }
};

// libcurl takes any count other than the one it offered as a write error, so the full size is
// returned.
size_t append_body(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

struct StreamState {
  Easy* easy;
  const StreamHandlers* handlers;
  bool started = false;
  bool stopped = false;
};

// The start is reported on the first piece because the final status and length are known by then.
// An unknown length arrives as -1 and is passed on as 0. Error pages such as a 404 also come
// through here, so on_start is where a handler can tell them apart.
size_t stream_body(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<StreamState*>(user);
  if (!s->started) {
    s->started = true;
    long status = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(s->easy->h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(s->easy->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (s->handlers->on_start) s->handlers->on_start(status, length > 0 ? length : 0);
  }
  if (s->handlers->on_data && !s->handlers->on_data(data, size * n)) {
    s->stopped = true;
    return 0;  // curl ends the transfer with a write error
  }
  return size * n;
}

int stream_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* s = static_cast<StreamState*>(user);
  if (s->handlers->should_stop && s->handlers->should_stop()) {
    s->stopped = true;
    return 1;  // curl ends the transfer
  }
  return 0;
}

}  // namespace

// A 404 still gives ok as true, so callers must look at the status too. After a failed transfer
// the status stays 0, though the body may hold the part that arrived.
Response get(const std::string& url, double timeout_seconds) {
  Response r;
  Easy easy;
  if (!easy.h) {
    r.error = "curl init failed";
    return r;
  }
  easy.setup(url, timeout_seconds);
  curl_easy_setopt(easy.h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_seconds * 1000));
  curl_easy_setopt(easy.h, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(easy.h, CURLOPT_WRITEDATA, &r.body);
  const CURLcode rc = curl_easy_perform(easy.h);
  if (rc != CURLE_OK) {
    r.error = curl_easy_strerror(rc);
    return r;
  }
  curl_easy_getinfo(easy.h, CURLINFO_RESPONSE_CODE, &r.status);
  r.ok = true;
  return r;
}

// A stop asked for by a handler leaves `error` untouched and may still return 200, so the caller
// has to remember its own stop.
long stream(const std::string& url, double timeout_seconds, const StreamHandlers& handlers,
            std::string& error, std::size_t buffer_size) {
  Easy easy;
  if (!easy.h) {
    error = "curl init failed";
    return 0;
  }
  easy.setup(url, timeout_seconds);
  // A transfer slower than 1 byte/s for the whole timeout counts as stalled.
  curl_easy_setopt(easy.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Whole seconds only: 60.9 becomes 60, and anything below 1 becomes 0, which turns the stall
  // check off.
  curl_easy_setopt(easy.h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout_seconds));
  curl_easy_setopt(easy.h, CURLOPT_BUFFERSIZE, static_cast<long>(buffer_size));
  StreamState state{&easy, &handlers};
  curl_easy_setopt(easy.h, CURLOPT_WRITEFUNCTION, stream_body);
  curl_easy_setopt(easy.h, CURLOPT_WRITEDATA, &state);
  // Progress calls are off by default; without this, should_stop would not be polled while no data
  // comes in.
  curl_easy_setopt(easy.h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy.h, CURLOPT_XFERINFOFUNCTION, stream_progress);
  curl_easy_setopt(easy.h, CURLOPT_XFERINFODATA, &state);
  const CURLcode rc = curl_easy_perform(easy.h);
  long status = 0;
  curl_easy_getinfo(easy.h, CURLINFO_RESPONSE_CODE, &status);
  if (!state.started && rc == CURLE_OK && handlers.on_start) {
    // An empty body: the start is reported all the same.
    curl_off_t length = -1;
    curl_easy_getinfo(easy.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    handlers.on_start(status, length > 0 ? length : 0);
  }
  if (rc != CURLE_OK && !state.stopped) error = curl_easy_strerror(rc);
  return status;
}

std::string server_url() { return core::get_server_url(); }

}  // namespace tramelo::core::update_http
