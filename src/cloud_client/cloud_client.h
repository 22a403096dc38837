// The client of the maker's server: sign-in, account and cloud files.
//
//   CloudClient cloud;                         // signed in when cloud_token.json holds a token
//   cloud.login("demo", "demo123");            // throws CloudError on failure
//   auto items = cloud.list_patterns()["items"];
//
// Every operation blocks (callers run them on background tasks) and fails
// only with CloudError. API requests time out after 15 s, the byte transfers
// after 300 s. The client holds no lock: sign-in and sign-out happen one at a
// time by the callers' design. Neither the token nor a password is ever logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cloud_client/cloud_error.h"
#include "core/net/server_url.h"

namespace tramelo::cloud_client {

using Json = nlohmann::json;

// The base address for this client: "TRAMELO_SERVER_URL" when it holds an
// http(s) address (trimmed, trailing "/" removed), else core's get_server_url.
inline std::string get_server_url() {
  return core::resolve_server_url(core::ServerUrlSource::environment_first);
}

inline constexpr long API_TIMEOUT = 15;
inline constexpr long TRANSFER_TIMEOUT = 300;

class CloudClient {
 public:
  // Reads the sign-in file; a missing or unreadable one leaves it signed out.
  CloudClient();

  bool logged_in() const { return !token_.empty(); }
  const std::string& token() const { return token_; }
  const std::string& username() const { return username_; }

  Json login(const std::string& username, const std::string& password);
  Json send_code(const std::string& phone);
  Json login_code(const std::string& phone, const std::string& code);
  // Forgets the sign-in and deletes the sign-in file; never fails.
  void logout();

  Json user_info();
  Json list_patterns();
  Json request_upload(const std::string& filename, std::int64_t file_size, const std::string& tags);
  // PUT of `content`, or of the whole file at `local_path` when no content is given.
  void upload_to_cos(const std::string& upload_url, const std::string& local_path,
                     const std::optional<std::string>& content = std::nullopt);
  Json confirm_upload(std::int64_t file_id, const std::string& remark);
  Json get_download_url(std::int64_t file_id);
  // The body goes to a temporary file beside `save_path`, which replaces the
  // target only once complete. Returns save_path.
  std::string download_file(const std::string& download_url, const std::string& save_path);
  Json delete_pattern(std::int64_t file_id);

  // One API request: METHOD base/api/PATH with an optional JSON body. The
  // answer's JSON, or an empty object when the body is not JSON.
  Json request(const std::string& method, const std::string& path,
               const std::optional<Json>& body = std::nullopt);

 private:
  Json sign_in(const Json& answer, const std::string& default_name);

  std::string token_;
  std::string username_;
};

// JSON text with every non-ASCII character as a \u escape.
std::string encode_json_body(const Json& body);

}  // namespace tramelo::cloud_client
