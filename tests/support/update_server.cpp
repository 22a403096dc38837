/*
 * Plays the update server on a loopback port, with a thread of its own for listening. Tests set
 * the version answer and the files while handlers read them, so these, the hit counts and the
 * Cache-Control values share one mutex. A file's settings decide how it is sent: without end, held
 * back half-way, with its length or in chunks without one. Two helpers outside the class make zip
 * archives and load the signing key for tests.
 */
#include "support/update_server.h"

#include <httplib.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "platform/text.h"
#include "support/temp_dir.h"

namespace tramelo::test {

UpdateServer::UpdateServer() : server_(std::make_unique<httplib::Server>()) {
  // Registered before the pattern below, which matches this path too; the first matching handler
  // wins.
  server_->Get("/api/client/version", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    cache_control_[req.path] = req.get_header_value("Cache-Control");
    ++hits_[req.path];
    res.set_content(version_answer_, "application/json");
  });
  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    // Copied under the lock and sent after it is dropped, so a slow transfer doesn't block the
    // setters or other requests.
    File file;
    {
      std::lock_guard lock(mutex_);
      cache_control_[req.path] = req.get_header_value("Cache-Control");
      // Counted before the lookup, so requests answered with 404 count as well.
      ++hits_[req.path];
      auto it = files_.find(req.path);
      if (it == files_.end()) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      file = it->second;
    }
    if (file.endless) {
      // done() is not called here, so the transfer goes on until the client leaves or writing
      // fails.
      res.set_chunked_content_provider(
          "application/zip", [](size_t, httplib::DataSink& sink) {
            static const std::string block(65536, 'x');
            return sink.is_writable() && sink.write(block.data(), block.size());
          });
    } else if (file.trickle > 0) {
      res.set_chunked_content_provider(
          "application/zip", [this, file](size_t offset, httplib::DataSink& sink) {
            // The first call sends the opening bytes, the next waits for release() and sends the
            // rest: with 10 bytes and a trickle of 4, first 4, then 6. file is captured by value
            // because this runs after the handler has returned.
            if (offset == 0) return sink.write(file.bytes.data(), file.trickle);
            while (!released_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The client may have gone during the wait; false ends the transfer.
            if (!sink.is_writable()) return false;
            sink.write(file.bytes.data() + file.trickle, file.bytes.size() - file.trickle);
            sink.done();
            return true;
          });
    } else if (file.with_length) {
      res.set_content(file.bytes, "application/zip");
    } else {
      res.set_chunked_content_provider(
          "application/zip", [file](size_t offset, httplib::DataSink& sink) {
            if (offset >= file.bytes.size()) {
              sink.done();
              return true;
            }
            // 250000 bytes go out as 100000, 100000 and 50000; the call at offset 250000 then ends
            // the stream.
            const size_t n = std::min<size_t>(100000, file.bytes.size() - offset);
            return sink.write(file.bytes.data() + offset, n);
          });
    }
  });
  // Bound here and not in the thread, so base() has its port as soon as the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

UpdateServer::~UpdateServer() {
  // Must come before the stop: a transfer still waiting for release() would keep its worker busy
  // and the join from returning.
  released_ = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string UpdateServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void UpdateServer::set_version_answer(const std::string& json) {
  std::lock_guard lock(mutex_);
  version_answer_ = json;
}

void UpdateServer::set_file(const std::string& path, const std::string& bytes, bool with_length) {
  std::lock_guard lock(mutex_);
  // Replaces the whole entry, including an earlier trickle, so call set_trickle after this.
  files_[path] = File{bytes, with_length, 0};
}

void UpdateServer::set_trickle(const std::string& path, std::size_t first) {
  std::lock_guard lock(mutex_);
  // first must not exceed the file's size, or the length of the rest would wrap around; 0 turns
  // trickling off.
  files_[path].trickle = first;
}

void UpdateServer::set_endless(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_[path] = File{};
  files_[path].endless = true;
}

// Not reset afterwards: later trickled transfers run through without a wait.
void UpdateServer::release() { released_ = true; }

std::string UpdateServer::cache_control(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = cache_control_.find(path);
  return it == cache_control_.end() ? "" : it->second;
}

int UpdateServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

void write_zip(const std::string& path,
               const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& [name, content] : entries) {
    // A name ending in a slash becomes a folder entry, and its content is ignored.
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // libzip copies the buffer when the archive is written at close.
    zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
    // Once added, the source belongs to the archive; it is freed here just when adding fails.
    if (zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(src);
      zip_discard(z);
      throw std::runtime_error("zip_file_add failed for " + name);
    }
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

std::string dev_signing_key() {
  const char* src = std::getenv("TRAMELO_SOURCE_DIR");
  // The environment variable goes before the path set at build time.
  const std::string root = src ? src : TRAMELO_SOURCE_DIR_DEFAULT;
  return read_text(platform::u8path(root) / "tests" / "data" / "update" / "dev-signing.key");
}

}  // namespace tramelo::test
