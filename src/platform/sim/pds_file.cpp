/*
 * Builds, searches and patches the bytes of the "Contents" stream inside a compound file. The
 * builder starts with a fixed-size head and appends framed texts and binary blocks in call order;
 * `build_pds_contents` drives it from a pattern and `write_pds_file` stores the result. Patching
 * reads the streams, finds blocks by their UTF-16LE text, edits a copy and writes all streams
 * back. A block that is not found is built by the same builder and appended without its head, so
 * both paths share one layout.
 */
#include "platform/sim/pds_file.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace tramelo::platform::sim {

namespace {

// Low byte first; the caller must already have sized the buffer to hold both bytes.
void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Little-endian: 0x00020003 is stored as 03 00 02 00. The buffer must already reach `at` + 4.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void append_u32(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  put_u32(b, b.size() - 4, v);
}

// The first offset of `needle` in `hay` at or after `from`, any alignment.
std::optional<std::size_t> find_bytes(const Bytes& hay, const Bytes& needle, std::size_t from = 0) {
  // The length comparison comes before the subtraction, which would wrap around for a needle
  // longer than the haystack.
  if (needle.empty() || hay.size() < needle.size() || from > hay.size() - needle.size())
    return std::nullopt;
  auto it = std::search(hay.begin() + static_cast<long>(from), hay.end(), needle.begin(), needle.end());
  if (it == hay.end()) return std::nullopt;
  return static_cast<std::size_t>(it - hay.begin());
}

// A text field is FF FE FF, a count of UTF-16 units, then the units: "H2" becomes FF FE FF 02 48
// 00 32 00. The count is one byte, so longer text is cut at 255 units.
Bytes framed(std::string_view text) {
  Bytes units = utf16le(text);
  const std::size_t count = std::min<std::size_t>(units.size() / 2, 255);
  units.resize(count * 2);
  Bytes out{0xFF, 0xFE, 0xFF, static_cast<std::uint8_t>(count)};
  out.insert(out.end(), units.begin(), units.end());
  return out;
}

}  // namespace

Bytes utf16le(std::string_view utf8) {
  const std::u16string u = to_u16(utf8);
  Bytes out;
  out.reserve(u.size() * 2);
  for (char16_t c : u) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

// Takes `rgb` as rows from the top, three bytes a pixel without padding. Negative sizes count as
// 0, and pixels beyond the end of `rgb` stay black.
Bytes make_bmp24(int width, int height, const Bytes& rgb) {
  const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
  const std::size_t h = static_cast<std::size_t>(std::max(height, 0));
  // BMP rows are padded to a multiple of 4 bytes: a width of 3 needs 9 and takes 12.
  const std::size_t stride = (w * 3 + 3) / 4 * 4;
  const std::size_t pixels = stride * h;
  // The pixels follow a 14-byte file header and a 40-byte info header.
  Bytes b(54 + pixels, 0);
  b[0] = 'B';
  b[1] = 'M';
  put_u32(b, 2, static_cast<std::uint32_t>(b.size()));
  put_u32(b, 10, 54);
  put_u32(b, 14, 40);
  put_u32(b, 18, static_cast<std::uint32_t>(w));
  put_u32(b, 22, static_cast<std::uint32_t>(h));
  // One plane, 24 bits per pixel.
  put_u16(b, 26, 1);
  put_u16(b, 28, 24);
  put_u32(b, 34, static_cast<std::uint32_t>(pixels));
  put_u32(b, 38, 2835);  // 72 dpi
  put_u32(b, 42, 2835);
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t row = 54 + (h - 1 - y) * stride;  // bottom-up
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t src = (y * w + x) * 3;
      if (src + 2 >= rgb.size()) continue;
      b[row + x * 3] = rgb[src + 2];  // stored as B, G, R
      b[row + x * 3 + 1] = rgb[src + 1];
      b[row + x * 3 + 2] = rgb[src];
    }
  }
  return b;
}

PdsContentsBuilder::PdsContentsBuilder() : bytes_(PDS_HEAD_SIZE, 0) {
  put_u32(bytes_, 0, 0x00020003);  // file format version, as the CAD stamps it
  put_u32(bytes_, 4, static_cast<std::uint32_t>(PDS_HEAD_SIZE));
}

PdsContentsBuilder& PdsContentsBuilder::head_width(std::uint16_t width) {
  put_u16(bytes_, PDS_HEAD_WIDTH_OFFSET, width);
  return *this;
}

PdsContentsBuilder& PdsContentsBuilder::field(std::string_view text) {
  return raw(framed(text));
}

// Label and value share one field, joined by a colon, so the 255-unit limit applies to both
// together.
PdsContentsBuilder& PdsContentsBuilder::label(std::string_view label, std::string_view value) {
  std::string text(label);
  text += ':';
  text += value;
  return field(text);
}

PdsContentsBuilder& PdsContentsBuilder::machine(std::uint32_t width, std::uint32_t gauge,
                                                std::uint32_t systems) {
  // "MACHINE" is 7 units, so its text takes the last 14 bytes appended, and the block offsets
  // count from there.
  field("MACHINE");
  // The block is measured from the first byte of the text, 4 bytes of
  // framing before the end of what `field` appended.
  const std::size_t text_at = bytes_.size() - 14;
  // Zero-fills the rest of the block, so any bytes not set below read as 0.
  bytes_.resize(text_at + PDS_MACHINE_BLOCK_SIZE, 0);
  put_u32(bytes_, text_at + 14, 1);  // block version
  put_u32(bytes_, text_at + PDS_MACHINE_WIDTH_OFFSET, width);
  put_u32(bytes_, text_at + PDS_MACHINE_GAUGE_OFFSET, gauge);
  put_u32(bytes_, text_at + PDS_MACHINE_SYSTEMS_OFFSET, systems);
  return *this;
}

PdsContentsBuilder& PdsContentsBuilder::start(std::string_view type_id) {
  field("START");
  field(type_id);
  // Besides closing the block, these zeros mark the end of the identifier for `find_pds_type`.
  append_u32(bytes_, 0);
  return *this;
}

PdsContentsBuilder& PdsContentsBuilder::preview(const Bytes& bmp) { return raw(bmp); }

PdsContentsBuilder& PdsContentsBuilder::raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

PdsContentsBuilder& PdsContentsBuilder::raw_utf16(std::string_view utf8) {
  return raw(utf16le(utf8));
}

// The order of the calls is the order in the stream; a missing machine, type or preview leaves no
// placeholder.
Bytes build_pds_contents(const PdsPattern& pattern) {
  PdsContentsBuilder b;
  b.head_width(pattern.head_width);
  for (const auto& [label, value] : pattern.labels) b.label(label, value);
  if (pattern.machine)
    b.machine(pattern.machine->width, pattern.machine->gauge, pattern.machine->systems);
  if (pattern.type_id) b.start(*pattern.type_id);
  if (!pattern.preview.empty()) b.preview(pattern.preview);
  return b.bytes();
}

bool write_pds_file(const std::string& path, const Bytes& contents,
                    const platform::detail::CompoundStreams& extra) {
  platform::detail::CompoundStreams streams;
  streams.reserve(extra.size() + 1);
  streams.emplace_back("Contents", contents);
  streams.insert(streams.end(), extra.begin(), extra.end());
  return platform::detail::write_compound_file(path, streams);
}

// `find_pds_type` accepts only these identifiers, and its second search tries them in this order,
// so the order decides which one wins when several occur.
const std::vector<std::string>& pds_machine_type_ids() {
  static const std::vector<std::string> ids = {"H1-1", "H1-2", "H1-3", "H1-5", "H2",
                                               "H2-2", "H2-5", "H2-6", "H3",   "H3-2",
                                               "H3-5", "H3-6", "H4-1", "H4"};
  return ids;
}

namespace {

// False when the unit would run past the end, so callers may probe any offset.
bool unit_is(const Bytes& d, std::size_t i, std::uint8_t a, std::uint8_t b) {
  return i + 1 < d.size() && d[i] == a && d[i + 1] == b;
}

// Where a text ends: the next field's framing, padding, or a line break.
bool ends_text(const Bytes& d, std::size_t i) {
  return unit_is(d, i, 0xFF, 0xFE) || unit_is(d, i, 0x00, 0x00) ||
         (unit_is(d, i, 0x0D, 0x00) && unit_is(d, i + 2, 0x0A, 0x00));
}

constexpr std::size_t TYPE_WINDOW = 500;      // bytes searched after "START"
constexpr std::size_t TYPE_TEXT_WINDOW = 20;  // bytes of one identifier candidate

}  // namespace

// Looks near "START" first, then through the whole stream. The span covers the identifier's text
// alone, without framing or trailing spaces.
std::optional<PdsTextSpan> find_pds_type(const Bytes& contents) {
  const auto& ids = pds_machine_type_ids();
  if (const auto s = find_bytes(contents, utf16le("START"))) {
    const std::size_t end = std::min(contents.size(), *s + TYPE_WINDOW);
    // Steps of two keep to the unit grid of "START". Its 10 bytes and the next field's 4 bytes of
    // framing put that field's text at offset 14, still on the grid.
    for (std::size_t i = *s; i + 2 < end; i += 2) {
      if (!unit_is(contents, i, 'H', 0x00)) continue;
      const std::size_t limit = std::min(contents.size(), i + TYPE_TEXT_WINDOW);
      std::size_t stop = i;
      while (stop + 2 <= limit && !ends_text(contents, stop)) stop += 2;
      std::u16string units;
      for (std::size_t k = i; k < stop; k += 2)
        units.push_back(static_cast<char16_t>(contents[k] | (contents[k + 1] << 8)));
      // Trimming lets an identifier padded with spaces match; a candidate that is no exact match
      // leaves the scan running.
      const std::string text = trim(to_u8(units));
      for (const auto& id : ids)
        if (text == id) return PdsTextSpan{i, id.size() * 2};
    }
  }
  for (const auto& id : ids) {
    const Bytes needle = utf16le(id);
    const auto at = find_bytes(contents, needle);
    if (!at) continue;
    const std::size_t after = *at + needle.size();
    // An identifier must end here, or a shorter one would match inside a longer: in "H2-2", "H2"
    // is followed by "-" and is passed over, and "H2-2" matches in its own turn.
    if (after + 1 >= contents.size() || ends_text(contents, after))
      return PdsTextSpan{*at, needle.size()};
  }
  return std::nullopt;
}

namespace {

// Replaces the identifier's text; when a field frame holds it (the framing
// right before it, or before leading spaces), its unit count follows.
void replace_type(Bytes& out, const PdsTextSpan& span, std::string_view id) {
  const Bytes text = utf16le(id);
  // The count byte sits before any leading spaces, so step back over them to reach the frame.
  std::size_t head = span.at;
  while (head >= 2 && unit_is(out, head - 2, ' ', 0x00)) head -= 2;
  const bool in_frame = head >= 4 && out[head - 4] == 0xFF && out[head - 3] == 0xFE &&
                        out[head - 2] == 0xFF;
  if (in_frame) {
    // The count covers the whole field, spaces included, so only the difference is applied: " H2"
    // changed to " H3-5" goes from 3 to 3 + 4 - 2 = 5.
    const long units = long{out[head - 1]} + static_cast<long>(text.size() / 2) -
                       static_cast<long>(span.size / 2);
    out[head - 1] = static_cast<std::uint8_t>(std::clamp(units, 0L, 255L));
  }
  // The new text may differ in length, which shifts everything after it; offsets beyond the span
  // no longer hold.
  out.erase(out.begin() + static_cast<long>(span.at),
            out.begin() + static_cast<long>(span.at + span.size));
  out.insert(out.begin() + static_cast<long>(span.at), text.begin(), text.end());
}

}  // namespace

bool patch_pds_contents(Bytes& contents, const PdsMachinePatch& patch) {
  // Edits go to a copy, so a false return leaves `contents` as it was.
  Bytes out = contents;
  if (patch.width || patch.gauge) {
    if (const auto m = find_bytes(out, utf16le("MACHINE"))) {
      // The block must reach the end of the gauge value even if only the width changes.
      if (*m + PDS_MACHINE_GAUGE_OFFSET + 4 > out.size()) return false;
      if (patch.width) put_u32(out, *m + PDS_MACHINE_WIDTH_OFFSET, *patch.width);
      if (patch.gauge) put_u32(out, *m + PDS_MACHINE_GAUGE_OFFSET, *patch.gauge);
    } else {
      PdsContentsBuilder block;
      // A new block takes 0 for systems and for whichever of width and gauge the patch leaves out.
      block.machine(patch.width.value_or(0), patch.gauge.value_or(0), 0);
      // The builder's constructor always writes a head; the stream already has one, so only the
      // bytes after it are added.
      out.insert(out.end(), block.bytes().begin() + PDS_HEAD_SIZE, block.bytes().end());
    }
  }
  if (patch.type_id) {
    // Searched in `out` after the machine step, so the span fits the bytes as they are now.
    if (const auto span = find_pds_type(out)) {
      replace_type(out, *span, *patch.type_id);
    } else {
      PdsContentsBuilder block;
      block.start(*patch.type_id);
      out.insert(out.end(), block.bytes().begin() + PDS_HEAD_SIZE, block.bytes().end());
    }
  }
  contents = std::move(out);
  return true;
}

// Patches the first stream named "contents" in any letter case and passes the others on as read.
// If that stream is absent or cannot be patched, nothing is written.
bool patch_pds_file(const std::string& path, const PdsMachinePatch& patch) {
  auto streams = platform::detail::read_compound_streams(path);
  if (!streams) return false;
  bool found = false;
  for (auto& [name, bytes] : *streams) {
    if (ascii_lower(name) != "contents") continue;
    if (!patch_pds_contents(bytes, patch)) return false;
    found = true;
    break;
  }
  return found && platform::detail::write_compound_file(path, *streams);
}

}  // namespace tramelo::platform::sim
