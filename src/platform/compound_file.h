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

// Reads one root stream whole. The file is read once, whole, through a
// handle that lets others read, write, delete and rename it meanwhile (so the
// CAD's own save is never held up by us), and closed before the stream is
// parsed; nothing is read past the first bytes of a file that does not begin
// with the compound-file signature. Stream names compare without regard to
// ASCII letter case, as Windows does. On failure `error`, when given, says
// why as a Windows error code: ERROR_SHARING_VIOLATION when another process
// holds the file against readers (worth another try), ERROR_FILE_NOT_FOUND,
// ERROR_BAD_FORMAT for a file that is no compound file or lacks the stream.
std::optional<std::vector<std::uint8_t>> read_compound_stream(const std::string& path,
                                                              std::string_view name,
                                                              std::uint32_t* error = nullptr);
// Every stream of the root storage (sub-storages are left out), in directory
// order; nullopt when the file is not a readable compound file. Lets a writer
// rewrite a file while keeping the streams it does not know.
std::optional<CompoundStreams> read_compound_streams(const std::string& path);
// Writes a compound file holding the given root streams, replacing the file.
// The new file is complete before it takes the old one's place.
bool write_compound_file(const std::string& path, const CompoundStreams& streams);

}  // namespace tramelo::platform::detail
