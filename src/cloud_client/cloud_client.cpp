/*
 * Talks to the pattern server and its storage on behalf of a signed-in user. JSON calls pass
 * through request(), which adds the address and the current token, sends, and turns failures into
 * CloudError. File bytes go straight to addresses supplied by the caller, without that token, and
 * have their own timeout and error texts. The session and the pinned address are shared under
 * session_mutex_, which is released before any network call. A sign-in must succeed, or be
 * restored from disk by the constructor, before calls carry a token.
 */
#include "cloud_client/cloud_client.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "cloud_client/sign_in_file.h"
#include "core/config/atomic_file.h"
#include "core/config/fs_util.h"
#include "core/net/http.h"
#include "platform/c_runtime.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::cloud_client {

namespace fs = std::filesystem;
namespace net = core::net;

std::string encode_json_body(const Json& body) {
  return body.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

// Does not throw on malformed text. An empty body, broken JSON and a literal null all become an
// empty object, so callers can look up keys without a null test; arrays and other values are
// returned as they are.
Json parse_answer(const std::string& body) {
  auto j = Json::parse(body, nullptr, false);
  if (j.is_discarded()) {
    // Invalid UTF-8 is replaced rather than refused.
    j = Json::parse(body, nullptr, false, true);
  }
  return j.is_discarded() || j.is_null() ? Json::object() : j;
}

namespace {

// API requests and the byte transfers: the whole exchange is bounded.
net::Request bounded(const std::string& method, const std::string& url, long timeout) {
  net::Request req;
  req.method = method;
  req.url = url;
  // Connecting is capped at API_TIMEOUT even for long transfers, so an unreachable host is noticed
  // early while the total may still be much longer.
  req.timeouts.connect = std::min(timeout, API_TIMEOUT);
  req.timeouts.total = static_cast<double>(timeout);
  return req;
}

}  // namespace

CloudClient::CloudClient() {
  // With no stored sign-in the session is left as the class initialised it.
  if (auto s = read_sign_in()) set_session({s->token, s->username});
}

// Returns a snapshot. Sessions are never modified in place, so a caller can read token and name
// together without the lock, and its copy stays alive when another thread signs in or out.
std::shared_ptr<const Session> CloudClient::session() const {
  std::lock_guard lock(session_mutex_);
  return session_;
}

void CloudClient::set_session(Session session) {
  // The new object is built before the lock is taken, so the lock covers just the pointer swap.
  auto next = std::make_shared<const Session>(std::move(session));
  std::lock_guard lock(session_mutex_);
  session_ = std::move(next);
}

// While at least one pin exists the stored address is returned; otherwise the setting is read
// afresh, outside the lock, so a changed setting takes effect with the next request.
std::string CloudClient::server_url() const {
  {
    std::lock_guard lock(session_mutex_);
    if (pins_ > 0) return pinned_url_;
  }
  return get_server_url();
}

// Keeps the server address fixed for the lifetime of this object, so a group of requests cannot be
// split between two servers. Pins are counted: the first stores the address and later ones share
// it, even if the setting has changed since. With two pins the count goes 1, 2, 1, 0, and the
// address is cleared only at 0. The CloudClient must outlive the pin.
PinnedServer::PinnedServer(CloudClient& cloud) : cloud_(cloud) {
  const auto url = get_server_url();
  std::lock_guard lock(cloud_.session_mutex_);
  if (cloud_.pins_++ == 0) cloud_.pinned_url_ = url;
}

PinnedServer::~PinnedServer() {
  std::lock_guard lock(cloud_.session_mutex_);
  if (--cloud_.pins_ == 0) cloud_.pinned_url_.clear();
}

Json CloudClient::request(const std::string& method, const std::string& path,
                          const std::optional<Json>& body) {
  auto req = bounded(method, server_url() + "/api" + path, API_TIMEOUT);
  if (body) {
    req.headers.push_back("Content-Type: application/json");
    req.body = encode_json_body(*body);
  }
  const auto session = this->session();
  // The token is read from one snapshot, so a logout during the call does not alter a request
  // already being built. With an empty token the header is left out, as for a first login.
  if (!session->token.empty()) req.headers.push_back("Authorization: Bearer " + session->token);
  const auto r = net::send(req);
  // No answer at all gives status 0 with the third argument set to true. An HTTP error carries its
  // status and leaves that argument out, which lets callers tell a connection problem from a
  // refusal.
  if (!r.answered()) {
    if (r.error.kind == net::ErrorKind::no_connection)
      throw CloudError("无法连接服务器：" + r.error.text, 0, true);
    throw CloudError("网络请求失败：" + r.error.text, 0, true);
  }
  if (!r.ok()) throw CloudError(net::answer_error_text(r.status, r.body), static_cast<int>(r.status));
  return parse_answer(r.body);
}

Json CloudClient::sign_in(const Json& answer, const std::string& default_name) {
  // The token is checked before anything is stored, so an answer without a usable one leaves both
  // the saved sign-in and the running session untouched.
  const auto token = answer.value("access_token", Json());
  if (!token.is_string() || token.get<std::string>().empty())
    throw CloudError("登录失败：服务器未返回令牌", 0);
  const auto name = answer.value("username", Json());
  Session next{token.get<std::string>(),
               name.is_string() && !name.get<std::string>().empty() ? name.get<std::string>()
                                                                    : default_name};
  // The file is written first because the next line moves the values out of "next".
  write_sign_in({next.token, next.username});
  set_session(std::move(next));
  return answer;
}

Json CloudClient::login(const std::string& username, const std::string& password) {
  return sign_in(request("POST", "/auth/login", Json{{"username", username}, {"password", password}}),
                 username);
}

Json CloudClient::send_code(const std::string& phone) {
  return request("POST", "/auth/send-code", Json{{"phone", phone}});
}

Json CloudClient::login_code(const std::string& phone, const std::string& code) {
  return sign_in(request("POST", "/auth/login-code", Json{{"phone", phone}, {"code", code}}), phone);
}

void CloudClient::logout() {
  // An empty session is stored, not a null pointer, because request() dereferences the session
  // without a test. The server is not contacted.
  set_session({});
  delete_sign_in();
}

Json CloudClient::user_info() { return request("GET", "/user/info"); }

Json CloudClient::list_patterns() { return request("GET", "/patterns"); }

Json CloudClient::request_upload(const std::string& filename, std::int64_t file_size,
                                 const std::string& tags) {
  return request("POST", "/patterns/upload",
                 Json{{"filename", filename}, {"file_size", file_size}, {"tags", tags}});
}

// When content is given it is sent from memory and local_path is not read; otherwise the file is
// streamed without being loaded whole.
void CloudClient::upload_to_cos(const std::string& upload_url, const std::string& local_path,
                                const std::optional<std::string>& content) {
  if (!content) {
    std::ifstream in(platform::u8path(local_path), std::ios::binary);
    std::error_code ec;
    // The size is fixed here, before the transfer, and is announced as the length of the upload.
    const auto size = fs::file_size(platform::u8path(local_path), ec);
    if (!in || ec) throw CloudError("上传连接失败：无法读取文件 " + local_path, 0);
    // The callbacks hold a reference to the local stream. That works because upload_stream returns
    // only after the transfer has ended.
    upload_stream(upload_url, static_cast<std::int64_t>(size), [&in](char* data, std::size_t max) {
      in.read(data, static_cast<std::streamsize>(max));
      const auto n = in.gcount();
      // Reading nothing when bytes were asked for returns -1 and not 0, so a file that became
      // shorter than its announced size is not taken for a normal pause or end. A request for 0
      // bytes legitimately returns 0.
      return n > 0 || max == 0 ? static_cast<std::int64_t>(n) : std::int64_t{-1};
    }, [&in] {
      // Reading up to the end leaves the stream in a failed state in which seekg would do nothing,
      // so the state is cleared before going back to the start.
      in.clear();
      return static_cast<bool>(in.seekg(0));
    });
    return;
  }
  auto req = bounded("PUT", upload_url, TRANSFER_TIMEOUT);
  req.body = *content;
  send_upload(req);
}

// The source must deliver size bytes in total, and rewind must bring it back to the first byte so
// the body can be sent again.
void CloudClient::upload_stream(const std::string& upload_url, std::int64_t size,
                                const std::function<std::int64_t(char* data, std::size_t max)>& source,
                                const std::function<bool()>& rewind) {
  auto req = bounded("PUT", upload_url, TRANSFER_TIMEOUT);
  req.source = source;
  req.rewind = rewind;
  req.source_size = size;
  send_upload(req);
}

void CloudClient::send_upload(const core::net::Request& req) {
  // The body goes out as libcurl's default form content type, which is what
  // the storage side expects of these uploads.
  const auto r = net::send(req);
  if (!r.answered()) {
    // A failing source is a local problem, so it is reported without the connection flag that the
    // next error carries.
    if (r.error.kind == net::ErrorKind::source_failed)
      throw CloudError("上传失败：文件在上传时无法读取或被改动", 0);
    throw CloudError("上传连接失败：" + r.error.text, 0, true);
  }
  // Only 200 and 201 count as stored; other answers are errors, including the rest of the 2xx
  // range.
  if (r.status != 200 && r.status != 201) {
    // With the storage side's own words when it gives any (a full disk says so).
    auto text = "文件上传失败 (HTTP " + std::to_string(r.status) + ")";
    const auto detail = net::answer_error_text(r.status, r.body);
    // A detail starting with "HTTP " would only repeat the status already in the text, so it is
    // left out.
    if (detail.rfind("HTTP ", 0) != 0) text += "：" + detail;
    throw CloudError(text, static_cast<int>(r.status));
  }
}

Json CloudClient::confirm_upload(std::int64_t file_id, const std::string& remark) {
  return request("POST", "/patterns/" + std::to_string(file_id) + "/confirm",
                 Json{{"file_id", file_id}, {"version_remark", remark}});
}

Json CloudClient::get_download_url(std::int64_t file_id, std::int64_t version) {
  // A version of 0 or less means no particular version and adds no query: file 7 with version 3
  // asks for /patterns/7/download?version=3, with version 0 for /patterns/7/download.
  return request("GET", "/patterns/" + std::to_string(file_id) + "/download" +
                            (version > 0 ? "?version=" + std::to_string(version) : std::string()));
}

Json CloudClient::list_versions(std::int64_t file_id) {
  return request("GET", "/patterns/" + std::to_string(file_id) + "/versions");
}

namespace {

// Why bytes could not be written to `path`: a full disk is said plainly.
std::string write_failure(const fs::path& path, const std::error_code& error) {
  std::error_code ec;
  // The folder is queried because the file itself may not exist. Less than 1 MiB free (1 << 20
  // bytes) counts as a full disk even if the error code says something else; if the query fails,
  // the error code alone decides.
  const auto space = fs::space(path.parent_path(), ec);
  if (platform::is_disk_full(error) || (!ec && space.available < (1u << 20)))
    return "磁盘空间不足，无法写入 " + platform::path_u8(path);
  return "无法写入 " + platform::path_u8(path);
}

}  // namespace

std::string CloudClient::download_file(const std::string& download_url,
                                       const std::string& save_path) {
  const auto target = platform::u8path(save_path);
  // A temporary name beside the target, so the final move stays on one disk.
  // Its name begins with "." and ends with ".tmp", so a folder walk of the
  // sync engine never takes one for a file, and removes one a killed
  // process left behind.
  core::AtomicFile out(save_path);
  out.temp_name(DOWNLOAD_TEMP_PREFIX, ".tmp");
  std::string open_error;
  if (!out.open(open_error)) throw CloudError(write_failure(out.temp_path(), out.error_code()), 0);
  auto req = bounded("GET", download_url, TRANSFER_TIMEOUT);
  req.headers.push_back("Cache-Control: no-cache");
  // The sink reports a failed write back to the transfer, so a full disk can stop the download
  // instead of letting it run to the end.
  req.sink = [&](const char* data, std::size_t n) { return out.write(data, n); };
  const auto r = net::send(req);
  // The target is replaced only after a complete answer with status 200 and no failed write; in
  // the other cases commit() is not reached.
  if (r.answered() && r.status == 200 && !out.failed()) {
    std::string error;
    if (out.commit(error)) return save_path;
    if (out.failed()) throw CloudError(write_failure(target, out.error_code()), 0);
    throw CloudError("无法保存下载的文件：" + error, 0);
  }
  // Tested before the network result, because a failed write can also end the transfer, and the
  // disk error is then the real cause.
  if (out.failed()) throw CloudError(write_failure(target, out.error_code()), 0);
  out.discard();
  // A status other than 200 is reported as such. What remains, including a transfer that broke off
  // after a 200, is reported as a connection failure with the flag set.
  if (r.status != 0 && r.status != 200)
    throw CloudError("下载失败 (HTTP " + std::to_string(r.status) + ")", static_cast<int>(r.status));
  throw CloudError("下载连接失败：" + r.error.text, 0, true);
}

Json CloudClient::delete_pattern(std::int64_t file_id) {
  return request("DELETE", "/patterns/" + std::to_string(file_id));
}

}  // namespace tramelo::cloud_client
