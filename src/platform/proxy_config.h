// Reading the system's proxy setting as Windows keeps it for the user: a
// proxy list ("host:port" for every scheme, or "http=host:port;https=host:port")
// and a bypass list ("<local>;*.example.com;10.*").
#pragma once

#include <string>
#include <string_view>

namespace tramelo::platform {

// The proxy to use for `url` as "http://host:port", or empty for a direct
// connection: when the list names none for the URL's scheme, when the host
// matches the bypass list ("<local>" is any host without a dot), or when the
// host is this machine.
std::string pick_proxy(std::string_view proxy_list, std::string_view bypass_list,
                       std::string_view url);

}  // namespace tramelo::platform
