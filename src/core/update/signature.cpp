/*
 * Checks and makes detached signatures with libsodium, taking keys and signatures as hex text and
 * working on raw bytes inside. Verification decodes both texts with from_hex and checks their
 * lengths before the library sees them. Signing and deriving a public key share key_pair_of, which
 * expands a seed into a short-lived KeyPair, and return their result through to_hex. Both paths
 * pass through sodium_ready first, because libsodium must be initialised before use.
 */
#include "core/update/signature.h"

#include <sodium.h>

#include <mutex>

#include "platform/text.h"

#ifndef TRAMELO_UPDATE_PUBLIC_KEY
#error "TRAMELO_UPDATE_PUBLIC_KEY must be set by the build"
#endif

namespace tramelo::core {

namespace {

#ifdef TRAMELO_RELEASE_BUILD
// The configure step refuses this already; a release that trusted the
// committed development key would install anyone's package.
constexpr bool same_text(const char* a, const char* b) {
  while (*a && *b && *a == *b) ++a, ++b;
  // Equal only if both ended together: "ab" against "abc" stops at '\0' versus 'c' and gives
  // false.
  return *a == *b;
}
static_assert(!same_text(TRAMELO_UPDATE_PUBLIC_KEY, TRAMELO_DEV_UPDATE_PUBLIC_KEY),
              "a release build must not trust the development update key");
#endif

bool sodium_ready() {
  // sodium_init gives 1 when already initialised, so only a negative value is failure. The static
  // runs it once, even with concurrent callers, and a failure sticks for the process.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

std::string update_public_key() { return TRAMELO_UPDATE_PUBLIC_KEY; }

std::string to_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, so a byte such as 0xE3 indexes digits at 14 and 3 ("e3") instead of going negative.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]);
    const int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

bool verify_signature(std::string_view bytes, std::string_view signature,
                      std::string_view public_key) {
  if (!sodium_ready()) return false;
  const auto sig = from_hex(platform::trim(signature));
  const auto key = from_hex(platform::trim(public_key));
  // libsodium reads fixed lengths from bare pointers, so a shorter decoded value would be read
  // past its end.
  if (!sig || sig->size() != crypto_sign_BYTES || !key || key->size() != crypto_sign_PUBLICKEYBYTES)
    return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     bytes.size(),
                                     reinterpret_cast<const unsigned char*>(key->data())) == 0;
}

namespace {

struct KeyPair {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // Runs on failed returns too, where sk may still be unset; it only writes, so that is harmless.
  ~KeyPair() { sodium_memzero(sk, sizeof sk); }
};

bool key_pair_of(std::string_view key_file_text, KeyPair& kp) {
  if (!sodium_ready()) return false;
  auto seed = from_hex(platform::trim(key_file_text));
  if (!seed || seed->size() != crypto_sign_SEEDBYTES) return false;
  crypto_sign_seed_keypair(kp.pk, kp.sk, reinterpret_cast<const unsigned char*>(seed->data()));
  // The pair is already derived, so the decoded seed is wiped before its string frees the memory.
  sodium_memzero(seed->data(), seed->size());
  return true;
}

}  // namespace

std::optional<std::string> sign_bytes(std::string_view bytes, std::string_view key_file_text) {
  KeyPair kp;
  if (!key_pair_of(key_file_text, kp)) return std::nullopt;
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), kp.sk);
  return to_hex({reinterpret_cast<const char*>(sig), sizeof sig});
}

std::optional<std::string> public_key_of(std::string_view key_file_text) {
  KeyPair kp;
  if (!key_pair_of(key_file_text, kp)) return std::nullopt;
  return to_hex({reinterpret_cast<const char*>(kp.pk), sizeof kp.pk});
}

}  // namespace tramelo::core
