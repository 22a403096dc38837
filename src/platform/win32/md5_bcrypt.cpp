// MD5 through the Windows CNG (BCrypt) primitives.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "platform/md5.h"

namespace tramelo::platform::detail {

namespace {

// One provider for the process: CNG algorithm handles may be shared by
// threads, each hash object belongs to one call.
BCRYPT_ALG_HANDLE md5_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_MD5_ALGORITHM, nullptr, 0)))
      h = nullptr;
    return h;
  }();
  return provider;
}

}  // namespace

std::string md5_hex(const void* data, std::size_t size) {
  BCRYPT_ALG_HANDLE alg = md5_provider();
  if (!alg) return {};
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) return {};
  bool ok = true;
  const auto* p = static_cast<const UCHAR*>(data);
  while (ok && size > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    ok = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(p), chunk, 0));
    p += chunk;
    size -= chunk;
  }
  UCHAR digest[16];
  ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0));
  BCryptDestroyHash(hash);
  if (!ok) return {};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (UCHAR b : digest) {
    out += HEX[b >> 4];
    out += HEX[b & 0x0F];
  }
  return out;
}

}  // namespace tramelo::platform::detail
