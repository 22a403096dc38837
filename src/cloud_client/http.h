// One blocking HTTP exchange over libcurl, without any knowledge of the
// maker's API. Each call opens its own connection; proxies come from the
// system (libcurl reads the usual proxy variables).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::cloud_client {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;   // sent as given, with its length
  long timeout_seconds = 15;
  // False: the request goes straight to the server, whatever the proxy
  // variables say.
  bool use_proxy = true;
  // True: timeout_seconds limits connecting and each wait for data instead of
  // the whole exchange (requests whose answer may take minutes to start).
  bool per_wait_timeout = false;
};

struct HttpResult {
  // False when no complete answer arrived; `error` says why and
  // `no_connection` tells a connection that never stood from one that broke.
  bool answered = false;
  bool no_connection = false;
  std::string error;
  long status = 0;
  std::string body;
};

HttpResult http_send(const HttpRequest& request);

// GET of `url` whose body goes to `sink` chunk by chunk, and only when the
// status is 200 (an error answer's body is kept in the result instead). The
// sink returns false to abort the transfer.
HttpResult http_fetch(const std::string& url, long timeout_seconds,
                      const std::function<bool(const char*, std::size_t)>& sink);

}  // namespace tramelo::cloud_client
