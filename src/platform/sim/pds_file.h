// Pattern files (.pds) as the CAD frames them, for the simulated CAD, the
// test fixtures and the demo folder. The tool itself never writes pattern
// files; only the CAD does, and on Linux the CAD is simulated.
//
// A pattern file is a compound file whose root stream "Contents" holds:
//
//   head      64 bytes; bytes 42-43 hold the pattern width (u16 LE, 0 = unset)
//   fields    text fields: FF FE FF, a one-byte count of UTF-16 units, then the
//             text in UTF-16LE. Parameters are "label:value" texts.
//   MACHINE   a field with the text "MACHINE"; counted from the first byte of
//             that text: +34 width in inches, +38 gauge in needles per inch,
//             +50 number of knitting systems, each u32 LE; 64 bytes in all.
//   START     a field "START" followed by a field holding the machine type
//             identifier ("H2-2"), then four zero bytes.
//   preview   a complete 24-bit BMP file ("BM", total size u32 LE, ...).
//
// The builder appends the pieces in the order it is given them, after the head,
// so tests can also shape unusual streams (raw bytes, odd offsets, truncation).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/compound_file.h"

namespace tramelo::platform::sim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t PDS_HEAD_SIZE = 64;
inline constexpr std::size_t PDS_HEAD_WIDTH_OFFSET = 42;
inline constexpr std::size_t PDS_MACHINE_WIDTH_OFFSET = 34;  // from the "MACHINE" text
inline constexpr std::size_t PDS_MACHINE_GAUGE_OFFSET = 38;
inline constexpr std::size_t PDS_MACHINE_SYSTEMS_OFFSET = 50;
inline constexpr std::size_t PDS_MACHINE_BLOCK_SIZE = 64;

// A 24-bit bottom-up BMP file (BITMAPFILEHEADER + BITMAPINFOHEADER, rows
// padded to 4 bytes). `rgb` holds width * height * 3 bytes, top row first.
Bytes make_bmp24(int width, int height, const Bytes& rgb);

// The UTF-16LE bytes of a UTF-8 text.
Bytes utf16le(std::string_view utf8);

class PdsContentsBuilder {
 public:
  PdsContentsBuilder();

  // Sets the pattern width kept at bytes 42-43 of the head.
  PdsContentsBuilder& head_width(std::uint16_t width);
  // One framed text field; texts longer than 255 UTF-16 units are cut there.
  PdsContentsBuilder& field(std::string_view text);
  // The field "label:value".
  PdsContentsBuilder& label(std::string_view label, std::string_view value);
  PdsContentsBuilder& machine(std::uint32_t width, std::uint32_t gauge, std::uint32_t systems);
  PdsContentsBuilder& start(std::string_view type_id);
  PdsContentsBuilder& preview(const Bytes& bmp);
  PdsContentsBuilder& raw(const Bytes& bytes);
  PdsContentsBuilder& raw_utf16(std::string_view utf8);  // unframed UTF-16LE text

  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

struct PdsMachineBlock {
  std::uint32_t width = 0;
  std::uint32_t gauge = 0;
  std::uint32_t systems = 0;
};

// A pattern file's parameters as the CAD writes them for a typical pattern.
struct PdsPattern {
  std::vector<std::pair<std::string, std::string>> labels;  // "label:value" fields, in order
  std::optional<PdsMachineBlock> machine;
  std::optional<std::string> type_id;  // after "START"
  std::uint16_t head_width = 0;
  Bytes preview;  // a BMP file, or empty for none
};

// head, labels, MACHINE block, START block, preview.
Bytes build_pds_contents(const PdsPattern& pattern);

// Writes a pattern file: "Contents" first, then the extra root streams.
bool write_pds_file(const std::string& path, const Bytes& contents,
                    const platform::detail::CompoundStreams& extra = {});

// The machine type identifiers the CAD knows; when several qualify, the
// earlier one wins.
const std::vector<std::string>& pds_machine_type_ids();

// Where a pattern's machine type identifier stands in "Contents": the first
// known identifier on the alignment of the first "START" text within 500
// bytes after it, else the first occurrence of an identifier (in list order)
// that ends its text. Patterns move the type field about (extra labels,
// unframed text, odd offsets), so the CAD locates it the way it reads it.
struct PdsTextSpan {
  std::size_t at = 0;    // first byte of the identifier
  std::size_t size = 0;  // its bytes
};
std::optional<PdsTextSpan> find_pds_type(const Bytes& contents);

// Machine changes the CAD saves back into a pattern. Absent fields stay.
struct PdsMachinePatch {
  std::optional<std::string> type_id;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> gauge;
};

// Patches a "Contents" stream in place: width and gauge into the first
// MACHINE block, the identifier where find_pds_type finds it (its field's
// count follows a change of length). A pattern without a MACHINE block or a
// type gets one appended, as the CAD writes what a pattern lacks. False (and
// `contents` unchanged) only when a MACHINE block is cut short.
bool patch_pds_contents(Bytes& contents, const PdsMachinePatch& patch);

// Rewrites a pattern file with its "Contents" patched, keeping its other root
// streams. False when the file cannot be read, patched or written.
bool patch_pds_file(const std::string& path, const PdsMachinePatch& patch);

}  // namespace tramelo::platform::sim
