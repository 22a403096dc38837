// The base address of the maker's server ("http://host:port", never ending in
// "/"). Evaluated at every use, so an edited setting takes effect on the next
// request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tramelo::core {

// The address for the AI service and the update check: "server_url" of
// config.json when it holds an http(s) address, else the built-in default
// (release builds set one at build time; otherwise a development server on
// this machine at port 8000).
std::string get_server_url();

// `text` trimmed and stripped of every trailing "/", when it then begins with
// "http"; nothing otherwise.
std::optional<std::string> normalise_server_url(std::string_view text);

inline constexpr const char* DEV_SERVER_URL = "http://127.0.0.1:8000";

}  // namespace tramelo::core
