// The HTTP side of the reference server: the account, file and client-version
// requests of the maker's API, the one-time transfer addresses, and (only
// when started with --test-faults) the switches tests use to break requests.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include <httplib.h>

#include "store.h"

namespace refserver {

struct Options {
  std::string base_url;        // http://HOST:PORT, what transfer addresses start with
  bool test_faults = false;
  std::string client_version;  // empty: no version on offer
  std::string client_package;  // path of the package; FILE.sig beside it
};

// One armed fault: the next `count` requests whose path starts with `path`
// are broken the given way.
struct Fault {
  std::string kind;  // "status": answer status/body; "drop": break the transfer half-way
  std::string path;
  int status = 500;
  std::string body;
  int count = 1;
};

class Faults {
 public:
  void arm(Fault fault);
  // The fault for this path, consumed, if one is armed.
  std::optional<Fault> take(const std::string& path, const std::string& kind);

 private:
  std::mutex mutex_;
  std::deque<Fault> faults_;
};

void install_routes(httplib::Server& server, Store& store, Faults& faults, const Options& options);

}  // namespace refserver
