#include "cloud_client/sign_in_file.h"

#include <sodium.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/config/app_config.h"
#include "core/config/fs_util.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::cloud_client {

namespace {

std::string to_base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::optional<std::string> from_base64(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace

std::string sign_in_path() {
  return platform::path_u8(platform::u8path(core::get_internal_dir()) / "cloud_token.json");
}

std::optional<SignIn> read_sign_in() {
  std::string text;
  if (!core::read_file(sign_in_path(), text)) return std::nullopt;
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
  if (sodium_init() >= 0)
    if (const auto sealed = from_base64(token)) plain = platform::current().unprotect_data(*sealed);
  out.token = plain ? *plain : token;
  return out;
}

void write_sign_in(const SignIn& sign_in) {
  if (sodium_init() < 0) return;
  const auto sealed = platform::current().protect_data(sign_in.token);
  // Without protection the token is not kept at all: never in the clear.
  if (!sealed) return;
  const nlohmann::json j{{"token", to_base64(*sealed)}, {"username", sign_in.username}};
  std::error_code ec;
  std::filesystem::create_directories(platform::u8path(core::get_internal_dir()), ec);
  std::string error;
  core::atomic_write_file(sign_in_path(), j.dump(2), error);
}

void delete_sign_in() {
  std::error_code ec;
  std::filesystem::remove(platform::u8path(sign_in_path()), ec);
}

}  // namespace tramelo::cloud_client
