// What a picture file's own header says, read from its bytes before any
// decoder runs. Qt's readers report the size of one frame or one icon entry,
// not what decoding allocates: a GIF's decoder paints its frames onto the
// whole logical screen, and an icon entry's directory byte says 256 where
// the embedded PNG is 20000 wide. These readers give the size that will be
// decoded, so a bound can refuse the file first.
//
//   if (auto size = declared_size(bytes)) refuse_if_too_large(size->width, size->height);
//   if (looks_truncated(bytes)) tell("图片数据不完整");
//
// Pure functions over bytes: no files, no Qt, so fuzzers and tests drive
// them directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tramelo::imaging {

struct DeclaredSize {
  std::int64_t width = 0, height = 0;
};

// The largest picture the header promises, for the formats whose decoder
// allocates more than Qt's reported size or whose size Qt may not report:
//   GIF: the logical screen, widened to the first frame where that frame
//        reaches beyond it;
//   ICO / CUR: the largest entry, an embedded PNG by its own IHDR, a bitmap
//        entry by its info header (its height counts the mask: halved);
//   BMP: the info header's width and height (a negative height is
//        top-down).
// Absent for other formats and for headers too short to say.
std::optional<DeclaredSize> declared_size(std::string_view bytes);

// True when the data stops before the picture does: a BMP without compression
// shorter than its header's rows, a JPEG without an end marker after its last
// scan, a PNG without its end chunk. False where it cannot tell.
bool looks_truncated(std::string_view bytes);

}  // namespace tramelo::imaging
