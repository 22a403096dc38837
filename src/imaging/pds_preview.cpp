#include "imaging/pds_preview.h"

#include <cstdint>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "core/patterns/pds_reader.h"
#include "imaging/median_cut.h"
#include "platform/platform.h"

namespace tramelo::imaging {

namespace {

constexpr std::size_t FILE_HEADER_SIZE = 14;
// Far beyond any preview the CAD embeds; a header claiming more is damaged,
// and decoding it would only allocate a huge empty picture.
constexpr std::uint64_t MAX_PIXELS = std::uint64_t{1} << 24;  // 4096 x 4096

std::uint32_t u32_at(std::string_view d, std::size_t i) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[i])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[i + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[i + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[i + 3])) << 24;
}

std::uint16_t u16_at(std::string_view d, std::size_t i) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(d[i]) |
                                    static_cast<std::uint8_t>(d[i + 1]) << 8);
}

// Whether the picture's dimensions, as its header states them, are sane.
bool plausible_dimensions(std::string_view bmp) {
  if (bmp.size() < FILE_HEADER_SIZE + 4) return true;  // the decoder will refuse it
  const std::uint32_t info = u32_at(bmp, FILE_HEADER_SIZE);
  std::uint64_t w = 0, h = 0;
  if (info == 12 && bmp.size() >= FILE_HEADER_SIZE + 12) {
    w = u16_at(bmp, 18);
    h = u16_at(bmp, 20);
  } else if (info >= 40 && bmp.size() >= FILE_HEADER_SIZE + 16) {
    const auto sw = static_cast<std::int32_t>(u32_at(bmp, 18));
    const auto sh = static_cast<std::int32_t>(u32_at(bmp, 22));
    w = sw < 0 ? 0 : static_cast<std::uint64_t>(sw);
    h = sh < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(sh))
               : static_cast<std::uint64_t>(sh);
  } else {
    return true;
  }
  return w * h <= MAX_PIXELS;
}

}  // namespace

std::optional<QImage> preview_from_contents(std::string_view data) {
  const std::size_t at = data.find("BM");
  if (at == std::string_view::npos || at + 6 > data.size()) return std::nullopt;
  const std::uint32_t size = u32_at(data, at + 2);
  if (size <= FILE_HEADER_SIZE || size > data.size() - at) return std::nullopt;
  if (size > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
  const std::string_view bmp = data.substr(at, size);
  if (!plausible_dimensions(bmp)) return std::nullopt;

  // Decoded as a bitmap only: bytes that merely look like another format
  // are not a preview.
  QByteArray bytes = QByteArray::fromRawData(bmp.data(), static_cast<int>(bmp.size()));
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, "BMP");
  reader.setAutoDetectImageFormat(false);
  const QImage decoded = reader.read();
  if (decoded.isNull()) return std::nullopt;
  QImage rgb = decoded.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull()) return std::nullopt;

  // Pixels are packed per row; scan lines may be padded.
  const int w = rgb.width(), h = rgb.height();
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    std::copy_n(rgb.constScanLine(y), w * 3, pixels.begin() + static_cast<long>(y) * w * 3);
  const std::size_t n = static_cast<std::size_t>(w) * h;
  if (count_colours(pixels.data(), n, PREVIEW_MAX_COLOURS) <= PREVIEW_MAX_COLOURS) return rgb;

  if (reduce_colours_median_cut(pixels.data(), n, PREVIEW_REDUCED_COLOURS).empty())
    return rgb;  // nothing to reduce to: keep the picture as it is
  for (int y = 0; y < h; ++y)
    std::copy_n(pixels.begin() + static_cast<long>(y) * w * 3, w * 3, rgb.scanLine(y));
  return rgb;
}

std::optional<QImage> extract_pds_image(const std::string& path) {
  const auto contents = core::read_pds_contents(path);
  if (!contents) return std::nullopt;
  return preview_from_contents(
      std::string_view(reinterpret_cast<const char*>(contents->data()), contents->size()));
}

}  // namespace tramelo::imaging
