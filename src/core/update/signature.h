// Ed25519 signatures of update packages (libsodium).
//
// The maker signs the exact bytes of a package with `tramelo-sign`, which
// writes PACKAGE.sig: the 64-byte detached signature as 128 hex digits. The
// client holds the matching public key, built in: a release takes it from
// its release settings (cmake/TrameloRelease.cmake), a development build
// carries the key whose secret half is tests/data/update/dev-signing.key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tramelo::core {

// The built-in public key, hex.
std::string update_public_key();

// True when `signature` (hex, surrounding white space ignored) is a valid
// signature of `bytes` under `public_key` (hex).
bool verify_signature(std::string_view bytes, std::string_view signature,
                      std::string_view public_key);

// Signs `bytes` with the secret key file's content (a 32-byte seed as 64 hex
// digits); nullopt when the key is not one. Returns the signature as hex.
std::optional<std::string> sign_bytes(std::string_view bytes, std::string_view key_file_text);
// The public key of a key file's content, hex.
std::optional<std::string> public_key_of(std::string_view key_file_text);

// Hex encoding both ways; decode is nullopt for odd lengths or non-hex digits.
std::string to_hex(std::string_view bytes);
std::optional<std::string> from_hex(std::string_view hex);

}  // namespace tramelo::core
