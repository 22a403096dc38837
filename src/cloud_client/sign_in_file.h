// "cloud_token.json" beside config.json: {"token": ..., "username": ...}, the
// token sealed for the current user by the platform's data protection and
// written as Base64. A token that does not unseal is one an earlier release
// wrote in the clear and is used as it stands.
#pragma once

#include <optional>
#include <string>

namespace tramelo::cloud_client {

struct SignIn {
  std::string token;
  std::string username;
};

std::string sign_in_path();
std::optional<SignIn> read_sign_in();
// Both never fail towards the caller: a sign-in that is not kept only means
// signing in again at the next start.
void write_sign_in(const SignIn& sign_in);
void delete_sign_in();

}  // namespace tramelo::cloud_client
