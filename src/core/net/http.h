// The one HTTP layer of the program: the cloud client, the client update and
// the AI service all send their requests through `send`.
//
//   net::Request req;
//   req.url = base + "/api/user/info";
//   req.timeouts.total = 15;
//   const auto r = net::send(req);
//   if (!r.answered()) show(r.error.text);             // Chinese, for the user
//   else if (!r.ok()) show(net::answer_error_text(r.status, r.body));
//
// One blocking exchange per call, on a connection of its own unless the
// thread holds a KeepAlive. Callers run them on background threads. Only http and https addresses are opened, also
// after a redirect. Every failure text is in the program's own words.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo::core::net {

// Time limits in seconds; 0 leaves that kind unbounded.
struct Timeouts {
  double connect = 15;  // until the connection stands
  double total = 0;     // the whole exchange, from the start
  double idle = 0;      // any wait for data (no byte for this long ends it)
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;   // sent as given, with its length
  // Instead of `body`: `source_size` bytes asked for piece by piece, so a
  // large body is never held whole. The source fills at most `max` bytes and
  // returns how many, or -1 to end the exchange (source_failed).
  std::function<std::int64_t(char* data, std::size_t max)> source;
  std::int64_t source_size = 0;
  // Starts the source again from its first byte (true when it could); asked
  // when a kept-alive connection closed before the body went out.
  std::function<bool()> rewind;
  Timeouts timeouts;
  // Redirects followed (to http or https only); 0 returns the redirect
  // answer as it is.
  int max_redirects = 0;
  // False: straight to the server, whatever the system's proxy says.
  bool use_proxy = true;
  // Most body bytes taken (0: no limit). A longer body, or an announced
  // Content-Length above it, ends the exchange with ErrorKind::too_large.
  std::int64_t max_body = 0;

  // With a sink, a success answer's body (2xx) goes there piece by piece
  // instead of into Response::body; it returns false to stop (sink_failed).
  // An error answer's body is kept in Response::body all the same.
  std::function<bool(const char* data, std::size_t size)> sink;
  // Before the first body byte (or at the end of an empty body): the status
  // and the announced Content-Length (0 when none).
  std::function<void(long status, std::int64_t length)> on_start;
  // After each piece: body bytes so far and the announced length (0: none).
  std::function<void(std::int64_t received, std::int64_t length)> on_progress;
  // Polled while the exchange runs, also while it waits; true ends it.
  std::function<bool()> cancelled;
};

enum class ErrorKind {
  none,
  no_connection,  // name resolution, refused or timed-out connection
  timeout,        // a time limit after the connection stood
  too_large,      // more than max_body
  cancelled,      // Request::cancelled said so
  sink_failed,    // the sink refused a piece
  source_failed,  // the source could not give the next piece
  bad_address,    // not an http(s) address, or one that does not parse
  other,
};

// Why no complete answer arrived.
struct Error {
  ErrorKind kind = ErrorKind::none;
  std::string text;  // for the user, in Chinese
};

struct Response {
  long status = 0;  // the HTTP status; 0 when no answer began
  std::string body;
  std::int64_t length = 0;  // the announced Content-Length, 0 when none
  Error error;

  bool answered() const { return error.kind == ErrorKind::none; }
  bool ok() const { return answered() && status >= 200 && status < 300; }
};

Response send(const Request& request);

// While an object lives, the exchanges of the thread that made it reuse their
// connections (a long run of small requests); they are closed when the last
// such object of the thread goes. Never shared between threads.
class KeepAlive {
 public:
  KeepAlive();
  ~KeepAlive();
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;
};

// The user's text for an error answer: the "detail" field of a JSON object
// body when it has a non-empty text form, else "HTTP {status}".
std::string answer_error_text(long status, std::string_view body);

}  // namespace tramelo::core::net
