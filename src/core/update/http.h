// The few HTTP GETs the update needs, over libcurl, blocking. Callers run
// them on background threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tramelo::core::update_http {

struct Response {
  bool ok = false;        // an answer arrived (any status)
  long status = 0;        // HTTP status, 0 without an answer
  std::string body;
  std::string error;      // why no answer arrived
};

// GET with "Cache-Control: no-cache"; the whole body in memory.
Response get(const std::string& url, double timeout_seconds);

// What a streamed GET reports. `on_start` gets the status and the
// Content-Length (0 when the server sent none) before any body byte;
// `on_data` gets the body in pieces and returns false to stop the transfer.
struct StreamHandlers {
  std::function<void(long status, std::int64_t total)> on_start;
  std::function<bool(const char* data, std::size_t size)> on_data;
  // Polled while the transfer waits for data too; true ends it.
  std::function<bool()> should_stop;
};

// Streamed GET with "Cache-Control: no-cache". The timeout bounds the
// connection and any 60-second stall, not the whole transfer, so a large
// package on a slow line still arrives. Returns the status (0 without an
// answer) and sets `error` when the transfer did not complete.
long stream(const std::string& url, double timeout_seconds, const StreamHandlers& handlers,
            std::string& error, std::size_t buffer_size);

// Base address of the maker's server, the same one the rest of the program
// uses (core/config/server_url); never ending in "/".
std::string server_url();

}  // namespace tramelo::core::update_http
