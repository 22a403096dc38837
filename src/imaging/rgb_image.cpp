/*
 * Copies pictures between QImage and the packed RGB buffer, and counts the colours in one. Opaque
 * images are brought to RGB888 and copied row by row; those with alpha go through straight ARGB32
 * and are copied pixel by pixel, so that the stored colour survives. Null or empty input gives an
 * empty result, and the copies share no pixels with their source.
 */
#include "imaging/rgb_image.h"

#include <algorithm>
#include <cstring>

namespace tramelo::imaging {

RgbImage rgb_from_qimage(const QImage& image) {
  if (image.isNull()) return {};
  // Premultiplied pixels would lose their stored colour; the straight form
  // keeps it, and the conversion to RGB888 then simply drops alpha.
  QImage src = image;
  if (src.format() == QImage::Format_ARGB32_Premultiplied ||
      src.format() == QImage::Format_RGBA8888_Premultiplied ||
      src.format() == QImage::Format_ARGB4444_Premultiplied ||
      src.format() == QImage::Format_A2RGB30_Premultiplied ||
      src.format() == QImage::Format_RGBA64_Premultiplied)
    src = src.convertToFormat(QImage::Format_ARGB32);
  if (src.hasAlphaChannel()) {
    // Conversions out of an alpha format may blend; strip alpha by hand.
    src = src.convertToFormat(QImage::Format_ARGB32);
    RgbImage out(src.width(), src.height());
    for (int y = 0; y < src.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
      std::uint8_t* dst = out.at(0, y);
      for (int x = 0; x < src.width(); ++x) {
        dst[0] = static_cast<std::uint8_t>(qRed(line[x]));
        dst[1] = static_cast<std::uint8_t>(qGreen(line[x]));
        dst[2] = static_cast<std::uint8_t>(qBlue(line[x]));
        dst += 3;
      }
    }
    return out;
  }
  if (src.format() != QImage::Format_RGB888) src = src.convertToFormat(QImage::Format_RGB888);
  RgbImage out(src.width(), src.height());
  const std::size_t row = static_cast<std::size_t>(out.width) * 3;
  // QImage pads each row to a multiple of four bytes while RgbImage packs them: at width 5 a row
  // holds 15 bytes, but the QImage rows start 16 apart. Copying the whole block at once would skew
  // the picture.
  for (int y = 0; y < out.height; ++y) std::memcpy(out.at(0, y), src.constScanLine(y), row);
  return out;
}

QImage qimage_from_rgb(const RgbImage& image) {
  if (image.empty()) return {};
  QImage out(image.width, image.height, QImage::Format_RGB888);
  const std::size_t row = static_cast<std::size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y) std::memcpy(out.scanLine(y), image.at(0, y), row);
  return out;
}

}  // namespace tramelo::imaging

namespace tramelo::imaging {
std::size_t distinct_colours(const RgbImage& image) {
  // A small picture sorts its colours rather than zeroing a set of all 2^24.
  if (image.pixels() < (std::size_t{1} << 16)) {
    std::vector<std::uint32_t> keys(image.pixels());
    const std::uint8_t* p = image.rgb.data();
    for (std::size_t i = 0; i < keys.size(); ++i, p += 3)
      keys[i] = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    std::sort(keys.begin(), keys.end());
    // unique only drops repeats that stand next to each other, so it relies on the sort above.
    return static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
  }
  // One bit per possible colour, 2 MB whatever the picture's size. The upper 18 bits of a colour
  // pick the word and the lower 6 the bit within it: colour 65 is bit 1 of word 1.
  std::vector<std::uint64_t> seen((std::size_t{1} << 24) / 64, 0);
  std::size_t n = 0;
  const std::uint8_t* p = image.rgb.data();
  for (std::size_t i = 0; i < image.pixels(); ++i, p += 3) {
    const std::uint32_t c = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    std::uint64_t& word = seen[c >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (c & 63);
    if (!(word & bit)) {
      word |= bit;
      ++n;
    }
  }
  return n;
}
}  // namespace tramelo::imaging
