// The one error type of the cloud client: a message for the user, the HTTP
// status of the answer (0 when the server gave none) and whether the server
// could not be reached at all (so a long run can stop instead of failing
// every remaining file one by one).
#pragma once

#include <stdexcept>
#include <string>

namespace tramelo::cloud_client {

class CloudError : public std::runtime_error {
 public:
  explicit CloudError(const std::string& message, int status = 0, bool connection_lost = false)
      : std::runtime_error(message), status_(status), connection_lost_(connection_lost) {}
  std::string message() const { return what(); }
  int status() const { return status_; }
  bool connection_lost() const { return connection_lost_; }

 private:
  int status_;
  bool connection_lost_;
};

}  // namespace tramelo::cloud_client
