// The base address of the maker's server ("http://host:port", never ending in
// "/"). Evaluated at every use, so an edited setting takes effect on the next
// request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tramelo::core {

// Where the address may come from, first match wins:
//  - environment_first: "TRAMELO_SERVER_URL" (in a release only an https
//    one), then as `configuration` (the cloud client and the AI service, so
//    tests and support staff can point them elsewhere without touching
//    config.json);
//  - configuration: "server_url" of config.json (in a release only an https
//    one), then the built-in default
//    (release builds set one at build time; otherwise a development server
//    on this machine at port 8000). The update check uses this one.
// A value counts when it holds an http(s) address after normalising.
enum class ServerUrlSource { configuration, environment_first };

std::string resolve_server_url(ServerUrlSource source);

// The configuration's address (without the environment variable).
inline std::string get_server_url() { return resolve_server_url(ServerUrlSource::configuration); }

// `text` trimmed and stripped of every trailing "/", when it then begins with
// "http"; nothing otherwise.
std::optional<std::string> normalise_server_url(std::string_view text);

inline constexpr const char* DEV_SERVER_URL = "http://127.0.0.1:8000";

}  // namespace tramelo::core
