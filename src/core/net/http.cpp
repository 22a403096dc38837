#include "core/net/http.h"

#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "platform/text.h"

// After the platform's headers: on Windows curl.h brings in windows.h, whose
// macros (HWND_BROADCAST, WM_CLOSE, ...) would rewrite the platform's
// constants of the same names.
#include <curl/curl.h>

namespace tramelo::core::net {

namespace {

// Bodies are handed on 256 KiB at a time.
constexpr long CHUNK = 262144;
// An error answer's page is kept only this far: it is read for its "detail".
constexpr std::size_t ERROR_BODY_KEEP = 1 << 20;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long ms(double seconds) { return static_cast<long>(seconds * 1000); }

struct Exchange {
  const Request* request = nullptr;
  Response* response = nullptr;
  CURL* h = nullptr;
  bool started = false;
  std::int64_t received = 0;
  ErrorKind stopped = ErrorKind::none;  // why a callback ended the exchange

  void start() {
    if (started) return;
    started = true;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response->status);
    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    response->length = length > 0 ? length : 0;
    if (request->on_start) request->on_start(response->status, response->length);
  }
  bool success() const { return response->status >= 200 && response->status < 300; }
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const auto bytes = size * n;
  x->start();
  const Request& req = *x->request;
  if (req.cancelled && req.cancelled()) {
    x->stopped = ErrorKind::cancelled;
    return 0;
  }
  if (!x->success()) {
    // An error page: kept for its "detail", never handed to the sink.
    auto& body = x->response->body;
    if (body.size() < ERROR_BODY_KEEP) body.append(data, std::min(bytes, ERROR_BODY_KEEP - body.size()));
    return bytes;
  }
  if (req.max_body > 0 && (x->response->length > req.max_body ||
                           x->received + static_cast<std::int64_t>(bytes) > req.max_body)) {
    x->stopped = ErrorKind::too_large;
    return 0;
  }
  if (req.sink) {
    if (!req.sink(data, bytes)) {
      x->stopped = ErrorKind::sink_failed;
      return 0;
    }
  } else {
    x->response->body.append(data, bytes);
  }
  x->received += static_cast<std::int64_t>(bytes);
  if (req.on_progress) req.on_progress(x->received, x->response->length);
  return bytes;
}

size_t on_read(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const auto got = x->request->source(data, size * n);
  if (got < 0) {
    x->stopped = ErrorKind::source_failed;
    return CURL_READFUNC_ABORT;
  }
  return static_cast<size_t>(got);
}

int on_wait(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  if (x->request->cancelled && x->request->cancelled()) {
    x->stopped = ErrorKind::cancelled;
    return 1;
  }
  return 0;
}

// The user's words for what libcurl reports.
std::string curl_text(CURLcode rc) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL: return "不支持的网址协议（只支持 http 和 https）";
    case CURLE_URL_MALFORMAT: return "网址格式不正确";
    case CURLE_COULDNT_RESOLVE_PROXY: return "无法解析代理服务器地址";
    case CURLE_COULDNT_RESOLVE_HOST: return "无法解析服务器地址";
    case CURLE_COULDNT_CONNECT: return "无法建立连接";
    case CURLE_OPERATION_TIMEDOUT: return "连接超时";
    case CURLE_TOO_MANY_REDIRECTS: return "重定向次数过多";
    case CURLE_GOT_NOTHING: return "服务器未返回任何数据";
    case CURLE_SEND_ERROR: return "发送数据失败，连接已中断";
    case CURLE_RECV_ERROR: return "接收数据失败，连接已中断";
    case CURLE_PARTIAL_FILE: return "数据未完整接收，连接已中断";
    case CURLE_WEIRD_SERVER_REPLY: return "服务器的回复无法识别";
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return "HTTP/2 传输出错";
    case CURLE_FILESIZE_EXCEEDED: return "服务器返回的内容超过预期大小";
    case CURLE_PEER_FAILED_VERIFICATION: return "服务器证书验证失败";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE: return "安全连接（HTTPS）建立失败";
    case CURLE_OUT_OF_MEMORY: return "内存不足";
    default: return "网络错误（代码 " + std::to_string(static_cast<int>(rc)) + "）";
  }
}

Error error_for(ErrorKind stopped, CURLcode rc, CURL* h) {
  switch (stopped) {
    case ErrorKind::cancelled: return {stopped, "已取消"};
    case ErrorKind::too_large: return {stopped, "服务器返回的内容超过预期大小"};
    case ErrorKind::sink_failed: return {stopped, "无法保存收到的数据"};
    case ErrorKind::source_failed: return {stopped, "无法读取要发送的数据"};
    default: break;
  }
  curl_off_t connect_time = 0;
  curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_time);
  ErrorKind kind = ErrorKind::other;
  if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ||
      rc == CURLE_COULDNT_CONNECT || (rc == CURLE_OPERATION_TIMEDOUT && connect_time == 0))
    kind = ErrorKind::no_connection;
  else if (rc == CURLE_OPERATION_TIMEDOUT)
    kind = ErrorKind::timeout;
  else if (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT)
    kind = ErrorKind::bad_address;
  else if (rc == CURLE_FILESIZE_EXCEEDED)
    kind = ErrorKind::too_large;
  return {kind, curl_text(rc)};
}

// Inside a KeepAlive scope a thread reuses one handle, reset before each
// exchange: its connection cache keeps the connection to a server alive
// between the requests of that thread, so a run of many small requests does
// not connect for each. Outside, each exchange has a handle of its own.
struct ThreadHandle {
  CURL* h = nullptr;
  int scopes = 0;
};
thread_local ThreadHandle kept;

struct Handle {
  CURL* h = nullptr;
  bool own = false;
  Handle() {
    if (kept.scopes > 0) {
      if (!kept.h) kept.h = curl_easy_init();
      h = kept.h;
      if (h) curl_easy_reset(h);
    } else {
      h = curl_easy_init();
      own = true;
    }
  }
  ~Handle() {
    if (own && h) curl_easy_cleanup(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

struct Headers {
  curl_slist* list = nullptr;
  ~Headers() { curl_slist_free_all(list); }
};

int on_seek(void* user, curl_off_t offset, int origin) {
  auto* x = static_cast<Exchange*>(user);
  // Only a restart from the beginning is asked for (a kept-alive connection
  // that had closed meanwhile).
  if (offset == 0 && origin == SEEK_SET && x->request->rewind && x->request->rewind())
    return CURL_SEEKFUNC_OK;
  return CURL_SEEKFUNC_CANTSEEK;
}

}  // namespace

KeepAlive::KeepAlive() {
  global_init();
  ++kept.scopes;
}

KeepAlive::~KeepAlive() {
  if (--kept.scopes == 0 && kept.h) {
    curl_easy_cleanup(kept.h);
    kept.h = nullptr;
  }
}

Response send(const Request& request) {
  global_init();
  Response out;
  Handle handle;
  CURL* h = handle.h;
  if (!h) {
    out.error = {ErrorKind::other, "网络组件初始化失败"};
    return out;
  }
  Headers e;
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Only the web's schemes: a configured or handed-out address must not
  // reach files or other services.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (request.max_redirects > 0) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  }
  // Where the revocation server cannot be reached (Schannel on Windows), the
  // certificate is still checked; other TLS backends ignore the option.
  curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, CHUNK);

  const Timeouts& t = request.timeouts;
  if (t.connect > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms(t.connect));
  if (t.total > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms(t.total));
  if (t.idle > 0) {
    // Less than one byte a second for the whole wait counts as no data.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(t.idle)));
  }

  if (!request.use_proxy) {
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  } else if (platform::has_current()) {
    // Where the system keeps a proxy setting of its own (Windows), it is read
    // through the platform; elsewhere libcurl reads the proxy variables.
    const auto proxy = platform::current().system_proxy(request.url);
    if (!proxy.empty()) curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  }

  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  for (const auto& header : request.headers) e.list = curl_slist_append(e.list, header.c_str());
  // No "Expect: 100-continue" pause before larger bodies.
  e.list = curl_slist_append(e.list, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.list);
  Exchange x{&request, &out, h};
  if (request.source) {
    // Sent as a body of the stated length with the same default content
    // type as a body given whole; the method stays the one asked for.
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.source_size));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, &x);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, on_seek);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &x);
    // A body that cannot start again needs a connection of its own.
    if (!request.rewind) curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
  }

  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
  if (request.cancelled) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_wait);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
  }
  const CURLcode rc = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  if (rc == CURLE_OK) {
    x.start();  // an empty body is reported as a start all the same
    return out;
  }
  out.error = error_for(x.stopped, rc, h);
  return out;
}

std::string answer_error_text(long status, std::string_view body) {
  using Json = nlohmann::json;
  auto j = Json::parse(body, nullptr, false);
  // A body with invalid UTF-8 is read with the bad bytes replaced.
  if (j.is_discarded()) j = Json::parse(platform::to_u8(platform::to_u16(body)), nullptr, false);
  if (j.is_object()) {
    if (const auto it = j.find("detail"); it != j.end()) {
      const std::string text =
          it->is_string() ? it->get<std::string>() : it->is_null() ? std::string() : it->dump();
      if (!text.empty()) return text;
    }
  }
  return "HTTP " + std::to_string(status);
}

}  // namespace tramelo::core::net
