#include "core/net/base64.h"

#include <sodium.h>

namespace tramelo::core::net {

std::string base64_encode(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::optional<std::string> base64_decode(const std::string& text) {
  // Without white space and the padding at the end, so both padded and
  // unpadded text decode; a "=" left inside is refused by the decoder.
  std::string compact;
  compact.reserve(text.size());
  for (const char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') compact.push_back(c);
  std::size_t end = compact.size();
  for (int k = 0; k < 2 && end > 0 && compact[end - 1] == '='; ++k) --end;
  compact.resize(end);
  std::string out(compact.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), compact.data(),
                        compact.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace tramelo::core::net
