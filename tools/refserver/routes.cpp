/*
 * Translates HTTP requests into calls on Store and sends back its results, or the ApiError it
 * throws, as JSON. A file moves in steps: an authenticated request yields an address with a
 * one-time ticket in it, the blob handlers redeem that ticket without a bearer token, and an
 * upload then has to be confirmed before it becomes a version. Faults is shared by the test route
 * that arms it, the handler that runs before routing and the blob handlers that consume it. The
 * handlers keep references to the store, the faults and the options, so these must outlive the
 * server.
 */
#include "routes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#if TRAMELO_REFSERVER_AI
#include "ai_routes.h"
#endif

namespace refserver {

using nlohmann::json;
namespace fs = std::filesystem;

// Appended at the end: take searches from the front, so of two faults that match the same request
// the one armed earlier fires first.
void Faults::arm(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

// The first entry of this kind whose path is a prefix of the request's path wins. A fault armed
// with count 2 fires twice: the first take leaves 1, the second brings it to 0 and erases the
// entry. A count of 0 or less still fires once, because the count is lowered after the match.
std::optional<Fault> Faults::take(const std::string& path, const std::string& kind) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->kind != kind || path.rfind(it->path, 0) != 0) continue;
    // Copied before the erase below, which destroys the entry.
    Fault f = *it;
    if (--it->count <= 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

namespace {

// Downloads go out in pieces of this size.
constexpr std::size_t DOWNLOAD_CHUNK = 1 << 20;
// The largest JSON request body; uploads are bounded by their announced size,
// and the AI requests, which carry a picture as Base64, by a larger bound.
constexpr std::size_t MAX_JSON_BODY = 1 << 20;
// 32 << 20 is 33554432 bytes. Base64 turns 3 bytes into 4 characters, so about 24 MiB of picture
// fit.
constexpr std::size_t MAX_PICTURE_BODY = 32 << 20;

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', true), "application/json");
}

void send_error(httplib::Response& res, const ApiError& e) {
  send_json(res, e.status, json{{"detail", e.detail}});
}

// Parsing runs with exceptions off, so broken JSON comes back as a discarded value. Arrays and
// bare values are refused as well: the callers go on to use find and value, which need an object.
json body_of(const httplib::Request& req) {
  auto body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw ApiError{422, "请求格式错误"};
  return body;
}

// A missing field, one of another type and an empty string get the same 422, so callers can count
// on at least one byte.
std::string text_field(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string() || it->get<std::string>().empty())
    throw ApiError{422, std::string("缺少字段 ") + key};
  return it->get<std::string>();
}

// Zero passes, while 3.0 is refused because JSON parses it as a floating-point number. A value
// from 2^63 up to 2^64-1 turns negative in the conversion and so fails the same test as a real
// negative.
std::int64_t int_field(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0)
    throw ApiError{422, std::string("字段无效 ") + key};
  return it->get<std::int64_t>();
}

// An absent header reads as an empty string and fails the prefix test, giving 401. The token
// itself is not examined here; Store::user_of_token decides whether it counts.
std::string bearer(const httplib::Request& req) {
  const auto header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (header.rfind(prefix, 0) != 0) throw ApiError{401, "未登录或登录已过期"};
  return header.substr(prefix.size());
}

// For routes whose first group is (\d+). The pattern guarantees digits, so what can still fail is
// a number too large for 64 bits, and that names no file: 404.
std::int64_t path_id(const httplib::Request& req) {
  try {
    return std::stoll(req.matches[1].str());
  } catch (...) {
    throw ApiError{404, "文件不存在"};
  }
}

// Wraps a handler so that ApiError and malformed input become {"detail": ...}.
template <typename Fn>
httplib::Server::Handler api(Fn fn) {
  // The handler is copied into the returned closure, which the server keeps. Exceptions not caught
  // here, such as a database failure from Store, pass on to the exception handler set in
  // install_routes and become a 500.
  return [fn](const httplib::Request& req, httplib::Response& res) {
    try {
      fn(req, res);
    } catch (const ApiError& e) {
      send_error(res, e);
    } catch (const json::exception&) {
      send_error(res, {422, "请求格式错误"});
    }
  };
}

json file_json(const FileEntry& f) {
  return {{"id", f.id},
          {"filename", f.filename},
          {"file_size", f.file_size},
          {"current_version", f.current_version},
          {"updated_at", f.updated_at}};
}

// A name the server accepts: UTF-8 text without control characters, at most
// 1024 bytes. Names are keys; they are never used as paths here.
void check_filename(const std::string& name) {
  // Counted in bytes, not characters: a name of 400 Chinese characters at 3 bytes each is 1200
  // bytes and too long.
  if (name.size() > 1024) throw ApiError{422, "文件名过长"};
  // The bytes must be read as unsigned. As signed chars the bytes of multi-byte UTF-8 characters
  // would be negative, fall below 0x20 and get ordinary Chinese names refused.
  for (unsigned char c : name)
    if (c < 0x20) throw ApiError{422, "文件名无效"};
}

// Returns false, with out untouched, when the file cannot be opened. The whole file ends up in
// memory.
bool read_whole(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Wrong passwords back off per account and address together, and per
// address: after 5 failures in a row, each further try waits 2^(n-5) seconds
// after the last failure, at most 15 minutes. Someone guessing from other
// addresses slows only himself, never the owner's own sign-in. A sign-in
// that succeeds clears its account and address.
class LoginThrottle {
 public:
  // Seconds still to wait, 0 when a try is allowed now. With 8 failures, the last at 100, the
  // delay is 2^3 = 8 seconds; at 103 that leaves 5. From 15 failures on, 2^10 = 1024 is cut to
  // 900.
  double wait(const std::string& key, double now) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.failures < FREE_TRIES) return 0;
    const double delay = std::min(900.0, std::ldexp(1.0, it->second.failures - FREE_TRIES));
    return std::max(0.0, it->second.last + delay - now);
  }
  void failed(const std::string& key, double now) {
    std::lock_guard lock(mutex_);
    // Many distinct names must not grow the table without end.
    if (entries_.size() > 100000) entries_.clear();
    auto& e = entries_[key];
    // The cap stops the counter from growing without end; the delay has long since reached its 15
    // minutes by then.
    e.failures = std::min(e.failures + 1, 64);
    e.last = now;
  }
  void succeeded(const std::string& key) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
  }

 private:
  static constexpr int FREE_TRIES = 5;
  struct Entry {
    int failures = 0;
    double last = 0;
  };
  // The server runs handlers on several threads, and they share one table.
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

void account_routes(httplib::Server& server, Store& store) {
  // One table for the whole process, held in memory alone, so a restart forgets the failures.
  // Being static, it is reached by the handler below without a capture.
  static LoginThrottle throttle;
  server.Post("/api/auth/login", api([&store](const auto& req, auto& res) {
                const auto body = body_of(req);
                const auto name = text_field(body, "username");
                const auto password = text_field(body, "password");
                const std::string address = "addr:" + req.remote_addr;
                // The two prefixes keep both sorts of key apart in the one map. The address is
                // part of the account key, so failures for the same name from another address are
                // counted separately.
                const std::string account = "user:" + name + "\n" + address;
                // The store's clock, not the system's, so that moving it forward in a test also
                // shortens these waits.
                const double now = store.now();
                // Both keys are asked before the password is checked, and the longer wait holds. A
                // refused try never reaches the slow hash and is not counted as a failure.
                const double wait = std::max(throttle.wait(account, now), throttle.wait(address, now));
                // Rounded up, so a remaining 0.3 seconds is announced as 1 and not as 0.
                if (wait > 0)
                  throw ApiError{429, "密码错误次数过多，请 " +
                                          std::to_string(static_cast<long>(std::ceil(wait))) +
                                          " 秒后再试"};
                std::string username;
                std::string token;
                try {
                  token = store.login(name, password, username);
                } catch (const ApiError& e) {
                  // Only a refused sign-in counts as a failure. Other errors leave the table
                  // alone, and the rethrow hands every ApiError to api() for its answer.
                  if (e.status == 401) {
                    throttle.failed(account, now);
                    throttle.failed(address, now);
                  }
                  throw;
                }
                throttle.succeeded(account);
                send_json(res, 200,
                          {{"access_token", token}, {"token_type", "bearer"}, {"username", username}});
              }));
  server.Post("/api/auth/send-code", api([&store](const auto& req, auto& res) {
                const auto phone = text_field(body_of(req), "phone");
                if (phone.size() < 5 || phone.size() > 20 ||
                    phone.find_first_not_of("+0123456789") != std::string::npos)
                  throw ApiError{422, "手机号格式不正确"};
                // Throws 429 when a code went to this number less than 60 seconds ago, in which
                // case nothing is logged.
                const auto code = store.send_code(phone);
                // Development servers send no text messages: the code goes to the log.
                std::fprintf(stderr, "[refserver] code for %s: %s (valid 5 minutes)\n",
                             phone.c_str(), code.c_str());
                // The 300 repeats the lifetime that Store::send_code gives a code; change both
                // together.
                send_json(res, 200, {{"ok", true}, {"expires_in", 300}});
              }));
  server.Post("/api/auth/login-code", api([&store](const auto& req, auto& res) {
                const auto body = body_of(req);
                std::string username;
                // Both fields are read before the store is called, so a request that lacks one
                // gets 422 and costs the phone number no attempt.
                const auto token =
                    store.login_code(text_field(body, "phone"), text_field(body, "code"), username);
                send_json(res, 200,
                          {{"access_token", token}, {"token_type", "bearer"}, {"username", username}});
              }));
  server.Get("/api/user/info", api([&store](const auto& req, auto& res) {
               // An unknown or expired token ends here with 401, as does a token whose account no
               // longer exists.
               const auto info = store.user_info(store.user_of_token(bearer(req)));
               send_json(res, 200,
                         {{"username", info.username},
                          {"storage_used", info.storage_used},
                          {"storage_quota", info.storage_quota}});
             }));
}

void pattern_routes(httplib::Server& server, Store& store, Faults& faults, const Options& options) {
  server.Get("/api/patterns", api([&store](const auto& req, auto& res) {
               json items = json::array();
               for (const auto& f : store.list(store.user_of_token(bearer(req))))
                 items.push_back(file_json(f));
               // Taken before the list is moved into the answer: a moved-from JSON value is null,
               // and its size would be 0.
               const auto total = items.size();
               send_json(res, 200, {{"items", std::move(items)}, {"total", total}});
             }));
  server.Post("/api/patterns/upload", api([&store, &options](const auto& req, auto& res) {
                // The token comes first, so a caller who is not signed in learns nothing but 401,
                // whatever the body holds.
                const auto user = store.user_of_token(bearer(req));
                const auto body = body_of(req);
                const auto filename = text_field(body, "filename");
                check_filename(filename);
                const auto size = int_field(body, "file_size");
                // The field may be left out, but if it is there and not a string, value() throws
                // and api() answers 422.
                const auto tags = body.value("tags", std::string());
                // No content has moved yet. The client must now PUT exactly file_size bytes to
                // upload_url and then call confirm with file_id; until then the file does not show
                // in the list.
                const auto [file_id, ticket] = store.request_upload(user, filename, size, tags);
                send_json(res, 200,
                          {{"file_id", file_id},
                           {"upload_url", options.base_url + "/blob/upload/" + ticket},
                           {"expires_in", static_cast<int>(store.ticket_ttl)}});
              }));
  server.Post(R"(/api/patterns/(\d+)/confirm)", api([&store](const auto& req, auto& res) {
                const auto user = store.user_of_token(bearer(req));
                const auto body = body_of(req);
                const auto f = store.confirm(user, path_id(req), body.value("version_remark", ""));
                send_json(res, 200, file_json(f));
              }));
  server.Get(R"(/api/patterns/(\d+)/download)", api([&store, &options](const auto& req, auto& res) {
               // 0 stands for the current version in request_download, so it is used when the
               // parameter is absent.
               std::int64_t version = 0;
               if (req.has_param("version")) {
                 // Digits only: "1abc", "1.9" or " 2" name no version.
                 const auto text = req.get_param_value("version");
                 // 18 digits fit in 64 bits whatever they are, so the conversion below cannot
                 // overflow.
                 if (text.empty() || text.size() > 18 ||
                     text.find_first_not_of("0123456789") != std::string::npos)
                   throw ApiError{422, "版本号无效"};
                 version = std::stoll(text);
                 // Text such as "000" passes the digit test but yields 0, which would silently
                 // fetch the current version.
                 if (version <= 0) throw ApiError{422, "版本号无效"};
               }
               const auto ticket =
                   store.request_download(store.user_of_token(bearer(req)), path_id(req), version);
               send_json(res, 200,
                         {{"download_url", options.base_url + "/blob/download/" + ticket},
                          {"expires_in", static_cast<int>(store.ticket_ttl)}});
             }));
  server.Get(R"(/api/patterns/(\d+)/versions)", api([&store](const auto& req, auto& res) {
               json items = json::array();
               for (const auto& v : store.versions(store.user_of_token(bearer(req)), path_id(req)))
                 items.push_back({{"version", v.version},
                                  {"file_size", v.size},
                                  {"created_at", v.created_at},
                                  {"remark", v.remark}});
               send_json(res, 200, {{"items", std::move(items)}});
             }));
  server.Delete(R"(/api/patterns/(\d+))", api([&store](const auto& req, auto& res) {
                  const int n = store.remove(store.user_of_token(bearer(req)), path_id(req));
                  send_json(res, 200, {{"ok", true}, {"deleted_versions", n}});
                }));

  // The one-time transfer addresses: no bearer token, the ticket is the right.
  server.Put(R"(/blob/upload/([0-9a-f]+))", [&store, &faults](const httplib::Request& req,
                                                             httplib::Response& res,
                                                             const httplib::ContentReader& reader) {
    // Taking the ticket spends it at once. After any failure further down, the client has to ask
    // for a new upload address. This handler runs outside api(), so it sends its errors itself and
    // returns.
    const auto ticket = store.take_upload_ticket(req.matches[1].str());
    if (!ticket) return send_error(res, {404, "上传地址无效或已过期"});
    const bool drop = faults.take(req.path, "drop").has_value();
    std::uint64_t declared = 0;
    try {
      // Without the header the length counts as 0, which then matches nothing but an announced
      // size of 0. Text that is no number gives 411.
      declared = std::stoull(req.has_header("Content-Length") ? req.get_header_value("Content-Length") : std::string("0"));
    } catch (...) {
      return send_error(res, {411, "缺少内容长度"});
    }
    // The body is bounded by the size the upload request announced.
    const auto announced = static_cast<std::uint64_t>(ticket->announced);
    if (declared != announced) {
      // The body has not been read. If the connection stayed open, its bytes would be taken for
      // the next request.
      res.set_header("Connection", "close");
      return send_error(res, {400, "上传大小与申请不符"});
    }
    // The body goes to a side file first, so the blob's final name appears only once all the bytes
    // are there.
    const auto part = store.blob_dir() / (ticket->blob + ".part");
    const bool full = faults.take(req.path, "full").has_value();
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    std::uint64_t got = 0;
    bool write_failed = false;
    // Called for each piece that arrives; returning false stops the transfer and makes reader
    // return false. write_failed tells the two causes apart: a disk that refuses is answered with
    // 507, a broken or overlong transfer with 400.
    const bool complete = reader([&](const char* data, std::size_t n) {
      // With 1000 bytes declared, the piece that would bring the total above 500 is refused, so at
      // most half is written.
      if (drop && got + n > declared / 2) return false;
      if (got + n > announced) return false;
      out.write(data, static_cast<std::streamsize>(n));
      if (full) out.setstate(std::ios::badbit);  // as a full disk would
      got += n;
      write_failed = !out;
      return !write_failed;
    });
    // Closing writes out what is still buffered, so a full disk may show up only here. The next
    // line therefore looks at the stream again. It also catches a file that could not be opened
    // when the body was empty and the callback never ran.
    out.close();
    write_failed = write_failed || (complete && !out);
    std::error_code ec;
    if (write_failed) {
      // The disk is full (or refuses writes): the client is told so plainly
      // instead of a transfer error, and whoever runs the server reads it here.
      fs::remove(part, ec);
      std::fprintf(stderr, "[refserver] cannot store an upload of %llu bytes: %s\n",
                   static_cast<unsigned long long>(announced), full ? "disk full (test)" : "write failed");
      res.set_header("Connection", "close");
      return send_error(res, {507, "服务器存储空间不足"});
    }
    if (!complete || got != announced) {
      fs::remove(part, ec);
      res.set_header("Connection", "close");
      return send_error(res, {400, "上传中断"});
    }
    // Must come before upload_received: once that marks the ticket as received, a confirm may
    // record a version that points to this blob.
    fs::rename(part, store.blob_dir() / ticket->blob, ec);
    if (ec) {
      std::fprintf(stderr, "[refserver] cannot store an upload: %s\n", ec.message().c_str());
      return send_error(res, {507, "服务器存储空间不足"});
    }
    // The store checks the quota again against what really arrived. On refusal it has already
    // closed the ticket, and the blob is removed here because no version will refer to it.
    if (!store.upload_received(*ticket, static_cast<std::int64_t>(got))) {
      fs::remove(store.blob_dir() / ticket->blob, ec);
      return send_error(res, {403, "存储空间不足"});
    }
    send_json(res, 200, {{"ok", true}});
  });
  server.Get(R"(/blob/download/([0-9a-f]+))", [&store, &faults](const httplib::Request& req,
                                                               httplib::Response& res) {
    // Spent before the first byte is sent, so a download that breaks off needs a new address.
    const auto ticket = store.take_download_ticket(req.matches[1].str());
    if (!ticket) return send_error(res, {404, "下载地址无效或已过期"});
    const auto path = store.blob_dir() / ticket->blob;
    std::error_code ec;
    const auto size = static_cast<std::size_t>(fs::file_size(path, ec));
    // Shared, because the provider below runs after this handler has returned and is kept in a
    // copyable function object, while a stream cannot be copied.
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    // On an error file_size returns the largest possible number, so ec has to be looked at before
    // size is used.
    if (ec || !*in) return send_error(res, {404, "文件不存在"});
    const bool drop = faults.take(req.path, "drop").has_value();
    if (size == 0) {
      // An empty body is a plain answer: a provider of nothing never ends it.
      res.set_content("", "application/octet-stream");
      return;
    }
    // Streamed from the file in large chunks; nothing is held whole in memory.
    res.set_content_provider(
        size, "application/octet-stream",
        [in, drop, size, buffer = std::make_shared<std::string>()](
            std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // A dropped transfer sends half the body and ends the connection.
          if (drop && offset >= size / 2) return false;
          // A dropped file of 3 MiB is cut at 1572864 bytes: the first call sends 1048576, the
          // second the remaining 524288, and the third finds offset at the half and stops. The
          // check above keeps the subtraction from going below zero.
          const std::size_t n = std::min<std::size_t>(
              {length, DOWNLOAD_CHUNK, drop ? size / 2 - offset : length});
          buffer->resize(n);
          in->seekg(static_cast<std::streamoff>(offset));
          in->read(buffer->data(), static_cast<std::streamsize>(n));
          // If the file has become shorter than the announced length, the transfer ends rather
          // than sending bytes that were not read.
          if (static_cast<std::size_t>(in->gcount()) != n) return false;
          return sink.write(buffer->data(), n);
        });
  });
}

void client_routes(httplib::Server& server, const Options& options) {
  server.Get("/api/client/version", [&options](const httplib::Request&, httplib::Response& res) {
    std::error_code ec;
    // Worked out on every request, so a package put in place while the server runs is offered
    // without a restart. The error code keeps an unreadable path from throwing.
    const bool have = !options.client_version.empty() && !options.client_package.empty() &&
                      fs::is_regular_file(options.client_package, ec);
    const auto size = have ? static_cast<std::int64_t>(fs::file_size(options.client_package, ec)) : 0;
    send_json(res, 200,
              {{"data",
                {{"version", options.client_version},
                 {"available", have},
                 {"size", size},
                 {"notes", ""},
                 {"force", false},
                 {"download_url", "/download/client"}}}});
  });
  // The path is copied into the handler and fixed at registration, but the file is read anew for
  // every download.
  auto serve = [](const std::string& path) {
    return [path](const httplib::Request&, httplib::Response& res) {
      std::string bytes;
      if (path.empty() || !read_whole(path, bytes)) return send_error(res, {404, "没有可用的安装包"});
      res.set_content(std::move(bytes), "application/octet-stream");
    };
  };
  server.Get("/download/client", serve(options.client_package));
  // Without a package the path stays empty and gives 404; adding the suffix regardless would look
  // for a file named ".sig" in the working directory.
  server.Get("/download/client.sig",
             serve(options.client_package.empty() ? "" : options.client_package + ".sig"));
}

void test_routes(httplib::Server& server, Store& store, Faults& faults) {
  server.Post("/_test/fault", api([&faults](const auto& req, auto& res) {
                const auto body = body_of(req);
                // Left to the defaults, a fault hits the next request on any path, since "/" is a
                // prefix of them all. The kind is not checked here: one that no handler asks for
                // simply stays armed.
                faults.arm({text_field(body, "kind"), body.value("path", "/"),
                            body.value("status", 500), body.value("body", ""),
                            body.value("count", 1)});
                send_json(res, 200, {{"ok", true}});
              }));
  server.Post("/_test/advance", api([&store](const auto& req, auto& res) {
                // Moves the store's clock, which lets a test reach the expiry of tokens, codes and
                // tickets without waiting.
                store.advance(body_of(req).value("seconds", 0.0));
                send_json(res, 200, {{"ok", true}});
              }));
}

// Runs before any route, before a request body is read: bounds the bodies
// and, with the test switches on, answers armed "status" faults.
void limits_and_faults(httplib::Server& server, Faults& faults, bool test_faults) {
  server.set_pre_routing_handler([&faults, test_faults](const httplib::Request& req,
                                                        httplib::Response& res) {
    // Uploads are left out because their handler compares the length with the size stored in the
    // ticket.
    if (req.path.rfind("/blob/upload/", 0) != 0) {
      // Every other body is a small JSON text; its length must be known.
      const bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
      // Stays 0 without the header, so requests that carry no body pass.
      std::uint64_t length = 0;
      try {
        if (req.has_header("Content-Length")) length = std::stoull(req.get_header_value("Content-Length"));
      } catch (...) {
        length = MAX_JSON_BODY + 1;
      }
      const auto limit = req.path.rfind("/api/ai/", 0) == 0 ? MAX_PICTURE_BODY : MAX_JSON_BODY;
      if (chunked || length > limit) {
        // As the body stays unread, the connection cannot be used for another request.
        res.set_header("Connection", "close");
        send_error(res, {413, "请求内容过大"});
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    // The switches themselves are exempt, or a fault armed on "/" would also break the requests
    // that control the test.
    if (!test_faults || req.path.rfind("/_test/", 0) == 0)
      return httplib::Server::HandlerResponse::Unhandled;
    // Asks for "status" faults alone; "drop" and "full" stay armed until a blob handler takes
    // them.
    const auto fault = faults.take(req.path, "status");
    if (!fault) return httplib::Server::HandlerResponse::Unhandled;
    res.status = fault->status;
    // The empty test comes first because front() must not be called on an empty string.
    const bool is_json = !fault->body.empty() && fault->body.front() == '{';
    res.set_content(fault->body, is_json ? "application/json" : "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
}

}  // namespace

void install_routes(httplib::Server& server, Store& store, Faults& faults, const Options& options) {
  account_routes(server, store);
  pattern_routes(server, store, faults, options);
  client_routes(server, options);
#if TRAMELO_REFSERVER_AI
  ai_routes(server, store);
#endif
  if (options.test_faults) test_routes(server, store, faults);
  // Installed whether or not faults are on, because the same handler bounds the request bodies.
  limits_and_faults(server, faults, options.test_faults);
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Fills in answers that have no body, such as the 404 for an unknown path. Errors that already
    // carry a detail are left as they are.
    if (res.body.empty()) send_json(res, res.status, json{{"detail", "HTTP " + std::to_string(res.status)}});
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        // Stays "?" when the thrown object is not a std::exception. The text goes to the log, and
        // the client gets a general message.
        std::string what = "?";
        try {
          std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "[refserver] internal error: %s\n", what.c_str());
        send_json(res, 500, {{"detail", "服务器内部错误"}});
      });
}

}  // namespace refserver
