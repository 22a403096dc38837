/*
 * Keeps the sign-in between runs as one JSON file in the internal directory. Writing seals the
 * token and then encodes it as Base64; reading undoes the two steps in reverse order. Problems
 * with the file show up only as an absent sign-in or an unchanged disk.
 */
#include "cloud_client/sign_in_file.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/config/app_config.h"
#include "core/config/fs_util.h"
#include "core/net/base64.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::cloud_client {

std::string sign_in_path() {
  return platform::path_u8(platform::u8path(core::get_internal_dir()) / "cloud_token.json");
}

std::optional<SignIn> read_sign_in() {
  std::string text;
  if (!core::read_file(sign_in_path(), text)) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which is no object and so ends
  // like a missing file.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  const auto token = j.value("token", nlohmann::json()).is_string() ? j["token"].get<std::string>()
                                                                    : std::string();
  if (token.empty()) return std::nullopt;
  SignIn out;
  out.username = j.value("username", nlohmann::json()).is_string()
                     ? j["username"].get<std::string>()
                     : std::string();
  std::optional<std::string> plain;
  // An old clear token may happen to be valid Base64, so decoding alone proves nothing; only a
  // successful unseal replaces the stored text.
  if (const auto sealed = core::net::base64_decode(token)) plain = platform::current().unprotect_data(*sealed);
  out.token = plain ? *plain : token;
  return out;
}

void write_sign_in(const SignIn& sign_in) {
  const auto sealed = platform::current().protect_data(sign_in.token);
  // Without protection the token is not kept at all: never in the clear.
  if (!sealed) return;
  const nlohmann::json j{{"token", core::net::base64_encode(*sealed)}, {"username", sign_in.username}};
  std::error_code ec;
  std::filesystem::create_directories(platform::u8path(core::get_internal_dir()), ec);
  std::string error;
  core::atomic_write_file(sign_in_path(), j.dump(2), error);
}

// The error_code overload keeps a missing or locked file from throwing.
void delete_sign_in() {
  std::error_code ec;
  std::filesystem::remove(platform::u8path(sign_in_path()), ec);
}

}  // namespace tramelo::cloud_client
