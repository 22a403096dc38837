// Placeholder until the libgsf reader lands.
#include "platform/compound_file.h"

namespace tramelo::platform::detail {

std::optional<std::vector<std::uint8_t>> read_compound_stream(const std::string&,
                                                              std::string_view) {
  return std::nullopt;
}

bool write_compound_file(const std::string&,
                         const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>&) {
  return false;
}

}  // namespace tramelo::platform::detail
