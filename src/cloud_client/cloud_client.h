// The client of the maker's server: sign-in, account and cloud files.
//
//   CloudClient cloud;                         // signed in when cloud_token.json holds a token
//   cloud.login("demo", "demo123");            // throws CloudError on failure
//   auto items = cloud.list_patterns()["items"];
//
// Every operation blocks (callers run them on background tasks) and fails
// only with CloudError. API requests time out after 15 s, the byte transfers
// after 300 s. The sign-in is one immutable session replaced whole by a
// sign-in or sign-out: every request takes a snapshot of it first, so a login
// on one thread never tears what a transfer on another sends. Neither the
// token nor a password is ever logged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cloud_client/cloud_error.h"
#include "core/net/http.h"
#include "core/net/server_url.h"

namespace tramelo::cloud_client {

using Json = nlohmann::json;

// The base address for this client: "TRAMELO_SERVER_URL" when it holds an
// http(s) address (trimmed, trailing "/" removed), else core's get_server_url.
inline std::string get_server_url() {
  return core::resolve_server_url(core::ServerUrlSource::environment_first);
}

// Downloads land first in a file of this name beside the target: short, so
// that a target name of 255 bytes still has one, and recognisable, so that
// what a killed run left behind can be removed.
inline constexpr const char* DOWNLOAD_TEMP_PREFIX = ".tramelo-download-";

inline constexpr long API_TIMEOUT = 15;
inline constexpr long TRANSFER_TIMEOUT = 300;

struct Session {
  std::string token;
  std::string username;
};

class CloudClient {
 public:
  // Reads the sign-in file; a missing or unreadable one leaves it signed out.
  CloudClient();

  // The current sign-in; it never changes once taken.
  std::shared_ptr<const Session> session() const;
  bool logged_in() const { return !session()->token.empty(); }
  std::string token() const { return session()->token; }
  std::string username() const { return session()->username; }

  Json login(const std::string& username, const std::string& password);
  Json send_code(const std::string& phone);
  Json login_code(const std::string& phone, const std::string& code);
  // Forgets the sign-in and deletes the sign-in file; never fails.
  void logout();

  Json user_info();
  Json list_patterns();
  Json request_upload(const std::string& filename, std::int64_t file_size, const std::string& tags);
  // PUT of `content`, or of the whole file at `local_path` when no content
  // is given (read piece by piece, never held whole).
  void upload_to_cos(const std::string& upload_url, const std::string& local_path,
                     const std::optional<std::string>& content = std::nullopt);
  // PUT of `size` bytes that `source` hands over piece by piece (it fills at
  // most `max` bytes, returns how many, or -1 when it cannot go on);
  // `rewind` starts it again from the first byte (true when it could).
  void upload_stream(const std::string& upload_url, std::int64_t size,
                     const std::function<std::int64_t(char* data, std::size_t max)>& source,
                     const std::function<bool()>& rewind = {});
  Json confirm_upload(std::int64_t file_id, const std::string& remark);
  // The address of the current version, or of `version` when given (> 0).
  Json get_download_url(std::int64_t file_id, std::int64_t version = 0);
  // GET "/patterns/{id}/versions": "items" of "version", "file_size",
  // "created_at", "remark", newest first.
  Json list_versions(std::int64_t file_id);
  // The body goes to a temporary file beside `save_path`, which replaces the
  // target only once complete. Returns save_path.
  std::string download_file(const std::string& download_url, const std::string& save_path);
  Json delete_pattern(std::int64_t file_id);

  // While pinned (PinnedServer), every request goes to the address read when
  // the pin was taken, instead of reading the settings again.
  std::string server_url() const;

  // One API request: METHOD base/api/PATH with an optional JSON body. The
  // answer's JSON, or an empty object when the body is not JSON.
  Json request(const std::string& method, const std::string& path,
               const std::optional<Json>& body = std::nullopt);

 private:
  Json sign_in(const Json& answer, const std::string& default_name);
  void send_upload(const core::net::Request& req);
  void set_session(Session session);

  friend class PinnedServer;
  mutable std::mutex session_mutex_;
  std::shared_ptr<const Session> session_ = std::make_shared<const Session>();
  std::string pinned_url_;  // under session_mutex_; empty: not pinned
  int pins_ = 0;
};

// Reads the server address once for a long run (a sync) and keeps it for
// every request of the client until the object goes; the requests of the
// thread that made it reuse their connections meanwhile.
class PinnedServer {
 public:
  explicit PinnedServer(CloudClient& cloud);
  ~PinnedServer();
  PinnedServer(const PinnedServer&) = delete;
  PinnedServer& operator=(const PinnedServer&) = delete;

 private:
  CloudClient& cloud_;
  core::net::KeepAlive keep_alive_;
};

// The connections of the current thread are reused while it lives (each
// worker of a run of transfers holds one).
using KeepConnections = core::net::KeepAlive;

// JSON text with every non-ASCII character as a \u escape.
std::string encode_json_body(const Json& body);
// An answer's body as JSON; a body that is not JSON is an empty record
// (invalid UTF-8 is replaced rather than refused).
Json parse_answer(const std::string& body);

}  // namespace tramelo::cloud_client
