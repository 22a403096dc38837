/*
 * Runs one blocking libcurl transfer per call and reports its outcome in an HttpResult. Both entry
 * points take the same path: global setup, a fresh Easy handle, prepare for the shared options,
 * their own options on top, the transfer, then finish to translate libcurl's result code. prepare
 * has to come first, because options set later replace the ones it chose. The two differ in where
 * the body goes: http_send collects it in memory, while http_fetch hands it to the caller's sink.
 */
#include "cloud_client/http.h"

#include <memory>
#include <mutex>

#include "platform/platform.h"

// After the platform's headers: on Windows curl.h brings in windows.h, whose
// macros (HWND_BROADCAST, WM_CLOSE, ...) would rewrite the platform's
// constants of the same names.
#include <curl/curl.h>

namespace tramelo::cloud_client {

namespace {

// Transfer chunks: bodies are copied to disk 256 KiB at a time.
constexpr long CHUNK = 262144;

// Runs before a handle is created; threads that arrive together wait here until the one
// initialisation is complete.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns the handle, the header list and the error buffer. libcurl keeps only pointers to the last
// two, so they must live until the transfer ends. Pass it by reference: a copy would free the
// handle and the list twice.
struct Easy {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  ~Easy() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
  }
};

void prepare(Easy& e, const std::string& url, long timeout) {
  curl_easy_setopt(e.h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e.h, CURLOPT_TIMEOUT, timeout);
  // Connecting gets at most 15 s of the total: a limit of 5 gives 5, a limit of 300 gives 15.
  curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT, timeout < 15 ? timeout : 15L);
  // Keeps libcurl from using signals for its timeouts, which would not be safe with transfers on
  // several threads.
  curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e.h, CURLOPT_ERRORBUFFER, e.error);
  curl_easy_setopt(e.h, CURLOPT_BUFFERSIZE, CHUNK);
  curl_easy_setopt(e.h, CURLOPT_FORBID_REUSE, 1L);
  // Where the system keeps a proxy setting of its own (Windows), it is read
  // through the shim; elsewhere libcurl reads the proxy variables itself.
  if (platform::has_current()) {
    const auto proxy = platform::current().system_proxy(url);
    if (!proxy.empty()) curl_easy_setopt(e.h, CURLOPT_PROXY, proxy.c_str());
  }
}

// An error status such as 404 still counts as answered, since the exchange itself completed. The
// status is stored before the result code is looked at, so a transfer that broke after its headers
// keeps it.
void finish(Easy& e, CURLcode rc, HttpResult& out) {
  long status = 0;
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status);
  out.status = status;
  if (rc == CURLE_OK) {
    out.answered = true;
    return;
  }
  curl_off_t connect_time = 0;
  curl_easy_getinfo(e.h, CURLINFO_CONNECT_TIME_T, &connect_time);
  // A timeout counts as no connection only while the connect time is still 0; once connected, it
  // is a broken exchange.
  out.no_connection = rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ||
                      rc == CURLE_COULDNT_CONNECT ||
                      (rc == CURLE_OPERATION_TIMEDOUT && connect_time == 0);
  out.error = e.error[0] ? e.error : curl_easy_strerror(rc);
}

// Reporting fewer bytes than were handed over would make libcurl abort the transfer.
size_t to_string(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

}  // namespace

HttpResult http_send(const HttpRequest& request) {
  global_init();
  Easy e;
  HttpResult out;
  if (!e.h) {
    out.error = "curl_easy_init failed";
    return out;
  }
  prepare(e, request.url, request.timeout_seconds);
  if (!request.use_proxy) {
    // An empty proxy overrides both the system proxy set by prepare and the environment's proxy
    // variables.
    curl_easy_setopt(e.h, CURLOPT_PROXY, "");
    curl_easy_setopt(e.h, CURLOPT_NOPROXY, "*");
  }
  if (request.per_wait_timeout) {
    // Lifts the total limit set by prepare; the connect limit is then set again without the 15 s
    // cap.
    curl_easy_setopt(e.h, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT, request.timeout_seconds);
    // No byte for timeout_seconds ends the exchange.
    curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_TIME, request.timeout_seconds);
  }
  curl_easy_setopt(e.h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") curl_easy_setopt(e.h, CURLOPT_HTTPGET, 1L);
  for (const auto& h : request.headers) e.headers = curl_slist_append(e.headers, h.c_str());
  // No "Expect: 100-continue" pause before larger bodies.
  e.headers = curl_slist_append(e.headers, "Expect:");
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
  if (request.body) {
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
    // libcurl does not copy these bytes; they stay valid because the request outlives this
    // blocking call. The explicit size lets a body contain zero bytes.
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDS, request.body->data());
  }
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, to_string);
  curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &out.body);
  finish(e, curl_easy_perform(e.h), out);
  return out;
}

HttpResult http_fetch(const std::string& url, long timeout_seconds,
                      const std::function<bool(const char*, std::size_t)>& sink) {
  global_init();
  Easy e;
  HttpResult out;
  if (!e.h) {
    out.error = "curl_easy_init failed";
    return out;
  }
  prepare(e, url, timeout_seconds);
  e.headers = curl_slist_append(e.headers, "Cache-Control: no-cache");
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
  struct Ctx {
    CURL* h;
    const std::function<bool(const char*, std::size_t)>* sink;
    std::string* error_body;
  } ctx{e.h, &sink, &out.body};
  curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &ctx);
  curl_easy_setopt(
      e.h, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* user) -> size_t {
        auto* c = static_cast<Ctx*>(user);
        long status = 0;
        // The headers arrive before the body, so the status is already known at the first chunk.
        curl_easy_getinfo(c->h, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
          c->error_body->append(data, size * n);
          return size * n;
        }
        // Taking 0 bytes of a chunk makes libcurl stop with a write error, so an aborted transfer
        // ends with answered false.
        return (*c->sink)(data, size * n) ? size * n : 0;
      });
  finish(e, curl_easy_perform(e.h), out);
  return out;
}

}  // namespace tramelo::cloud_client
