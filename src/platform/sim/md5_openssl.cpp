// Placeholder until the OpenSSL digest lands.
#include "platform/md5.h"

namespace tramelo::platform::detail {

std::string md5_hex(const void*, std::size_t) { return {}; }

}  // namespace tramelo::platform::detail
