// The one error type of the cloud client: a message for the user and the HTTP
// status of the answer (0 when the server gave none).
#pragma once

#include <stdexcept>
#include <string>

namespace tramelo::cloud_client {

class CloudError : public std::runtime_error {
 public:
  explicit CloudError(const std::string& message, int status = 0)
      : std::runtime_error(message), status_(status) {}
  std::string message() const { return what(); }
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace tramelo::cloud_client
