// MD5 digest as 32 lower-case hex digits (OpenSSL EVP on Linux, BCrypt on Windows).
#pragma once

#include <cstddef>
#include <string>

namespace tramelo::platform::detail {

std::string md5_hex(const void* data, std::size_t size);

}  // namespace tramelo::platform::detail
