// Asking the maker's server for the current client version.
//
//   if (auto info = check_server_update()) {
//     if (info->has_update) offer(*info);   // never a downgrade
//   }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/net/http.h"

namespace tramelo::core {

// What the program and the command line say when the server cannot be asked.
inline constexpr const char* UPDATE_CHECK_FAILED = "检查更新失败：无法连接服务器";

struct UpdateInfo {
  bool has_update = false;   // the server's version is newer than APP_VERSION
  std::string version;       // trimmed
  std::int64_t size = 0;     // package bytes; 0 when not given
  std::string notes;
  bool force = false;        // mandatory
  std::string download_url;  // absolute

  nlohmann::ordered_json to_json() const;
};

// Compares two versions by their dot-separated whole-number parts, missing
// parts counting 0, so 2026.09.23.10 is newer than 2026.09.23.4. The numbers
// are read from the label's first digit on: "v2026.09.23.4" and
// "2026.09.23.4-beta" both equal 2026.09.23.4. A label without digits
// compares by text as a last resort. Negative, zero or positive like strcmp.
int compare_versions(std::string_view a, std::string_view b);

// Reads the server's answer (the JSON body of /api/client/version) against
// `server` (the base address, for relative download addresses) and
// `current` (the running version). nullopt when the body is not usable or
// the server offers no version.
std::optional<UpdateInfo> parse_version_answer(std::string_view body, const std::string& server,
                                               std::string_view current);

// The update's GET of `url` ("Cache-Control: no-cache", redirects followed),
// bounded as a whole by `timeout_seconds`.
net::Request update_request(const std::string& url, double timeout_seconds);

// GET {server}/api/client/version. nullopt on any failure.
std::optional<UpdateInfo> check_server_update(double timeout_seconds = 10);

}  // namespace tramelo::core
