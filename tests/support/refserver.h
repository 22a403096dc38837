// A real tramelo-refserver for one test: its own data folder, a free port on
// 127.0.0.1 (--port 0, the URL read from its first output line), the demo
// account "demo" / "demo123" and the test-only fault switches. Stopped with
// SIGTERM when the object goes.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tramelo::test {

inline constexpr const char* DEMO_USER = "demo";
inline constexpr const char* DEMO_PASSWORD = "demo123";

class RefServer {
 public:
  explicit RefServer(const std::vector<std::string>& extra_args = {});
  ~RefServer();
  RefServer(const RefServer&) = delete;
  RefServer& operator=(const RefServer&) = delete;

  const std::string& url() const { return url_; }
  // Everything the server wrote to its log so far.
  std::string log() const;
  // POSTs a JSON body to a path of the server (the /_test/ switches); returns
  // the status line's code, 0 when the request failed. `from`: the loopback
  // address (127.x.y.z) the request comes from.
  int post(const std::string& path, const std::string& json_body, const std::string& from = "") const;
  // The server goes away (its connections refused) and comes back on the
  // same address with the same data.
  void stop();
  void restart();
  // Breaks the next `count` requests under `path`: kind "status" answers
  // `status` with `body`; kind "drop" cuts a transfer half-way.
  void fault(const std::string& kind, const std::string& path, int status = 500,
             const std::string& body = "", int count = 1) const;

 private:
  void start(const std::string& port);
  std::vector<std::string> extra_args_;
  TempDir dir_;
  int pid_ = -1;
  std::string url_;
  int port_ = 0;
};

}  // namespace tramelo::test
