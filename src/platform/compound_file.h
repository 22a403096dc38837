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

using CompoundStreams = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

// Opens read-only, reads one root stream whole, closes within the call.
// Stream names compare without regard to ASCII letter case, as Windows does.
std::optional<std::vector<std::uint8_t>> read_compound_stream(const std::string& path,
                                                              std::string_view name);
// Every stream of the root storage (sub-storages are left out), in directory
// order; nullopt when the file is not a readable compound file. Lets a writer
// rewrite a file while keeping the streams it does not know.
std::optional<CompoundStreams> read_compound_streams(const std::string& path);
// Writes a compound file holding the given root streams, replacing the file.
// The new file is complete before it takes the old one's place.
bool write_compound_file(const std::string& path, const CompoundStreams& streams);

}  // namespace tramelo::platform::detail
