// OLE compound files (structured storage), shared by both backends' Platform
// implementations: libgsf on Linux, ole32 on Windows. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo::platform::detail {

// Opens read-only, reads one root stream whole, closes within the call.
std::optional<std::vector<std::uint8_t>> read_compound_stream(const std::string& path,
                                                              std::string_view name);
// Writes a compound file holding the given root streams, replacing the file.
bool write_compound_file(
    const std::string& path,
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& streams);

}  // namespace tramelo::platform::detail
