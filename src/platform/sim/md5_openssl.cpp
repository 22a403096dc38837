// MD5 through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "platform/md5.h"

namespace tramelo::platform::detail {

std::string md5_hex(const void* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Hashes in a single call; a zero return, as when the library refuses MD5, gives an empty
  // string.
  if (!EVP_Digest(data, size, digest, &len, EVP_md5(), nullptr)) return {};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first, so the byte 0x3A becomes "3a".
    out += HEX[digest[i] >> 4];
    out += HEX[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace tramelo::platform::detail
