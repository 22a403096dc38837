// A small HTTP server on 127.0.0.1 that plays the maker's server for the
// client update: the version answer, packages with and without a length,
// a package that trickles until released, and signatures beside packages.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tramelo::test {

class UpdateServer {
 public:
  UpdateServer();
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  std::string base() const;  // http://127.0.0.1:PORT
  // The body of GET /api/client/version.
  void set_version_answer(const std::string& json);
  // GET {path} answers `bytes` with a Content-Length, or chunked without one.
  void set_file(const std::string& path, const std::string& bytes, bool with_length = true);
  // GET {path} sends `first` bytes and then holds the connection until
  // release() (or the server stops).
  void set_trickle(const std::string& path, std::size_t first);
  void release();
  // GET {path} sends a chunked body that never ends.
  void set_endless(const std::string& path);
  // Header "Cache-Control" of the last request to `path` ("" if none came).
  std::string cache_control(const std::string& path) const;
  int hits(const std::string& path) const;

 private:
  struct File {
    std::string bytes;
    bool with_length = true;
    std::size_t trickle = 0;
    bool endless = false;
  };
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::string version_answer_ = "{}";
  std::map<std::string, File> files_;
  std::map<std::string, std::string> cache_control_;
  std::map<std::string, int> hits_;
  std::atomic<bool> released_{false};
};

// A zip holding `entries` (name, content) written to `path`; a name ending in
// "/" is a folder entry.
void write_zip(const std::string& path,
               const std::vector<std::pair<std::string, std::string>>& entries);

// tests/data/update/dev-signing.key, the development signing key.
std::string dev_signing_key();

}  // namespace tramelo::test
