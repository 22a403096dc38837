// Base64 (the standard alphabet, with padding) for bytes carried in JSON:
// pictures to and from the AI service, the sealed token of the sign-in file.
#pragma once

#include <optional>
#include <string>

namespace tramelo::core::net {

std::string base64_encode(const std::string& bytes);
// White space is ignored and the padding may be missing (servers differ);
// any other character outside the alphabet, or data after the padding, is
// refused with nullopt.
std::optional<std::string> base64_decode(const std::string& text);

}  // namespace tramelo::core::net
