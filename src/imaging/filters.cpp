#include "imaging/filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tramelo::imaging {

namespace {

// A 3 x 3 kernel of one weight around and one in the middle, applied as
// `finish(box sum, centre)` per channel value. Rows are summed three at a
// time into 16-bit column sums and every step stays in 16-bit lanes, so the
// inner loops vectorise; the outermost ring keeps the input's values. The
// output is written once, row by row: no copy of the input first.
template <class Finish>
RgbImage kernel3(const RgbImage& in, Finish finish) {
  const int w = in.width, h = in.height;
  if (w < 3 || h < 3) return in;
  RgbImage out(w, h);
  const std::size_t stride = static_cast<std::size_t>(w) * 3;
  std::memcpy(out.at(0, 0), in.at(0, 0), stride);
  std::memcpy(out.at(0, h - 1), in.at(0, h - 1), stride);
  std::vector<std::uint16_t> column(stride);  // vertical sums of three rows
  std::uint16_t* __restrict col = column.data();
  for (int y = 1; y + 1 < h; ++y) {
    const std::uint8_t* __restrict up = in.at(0, y - 1);
    const std::uint8_t* __restrict mid = in.at(0, y);
    const std::uint8_t* __restrict down = in.at(0, y + 1);
    for (std::size_t i = 0; i < stride; ++i)
      col[i] = static_cast<std::uint16_t>(up[i] + mid[i] + down[i]);
    std::uint8_t* __restrict dst = out.at(0, y);
    for (std::size_t i = 0; i < 3; ++i) {
      dst[i] = mid[i];
      dst[stride - 3 + i] = mid[stride - 3 + i];
    }
    for (std::size_t i = 3; i + 3 < stride; ++i)
      dst[i] = finish(static_cast<std::uint16_t>(col[i - 3] + col[i] + col[i + 3]), mid[i]);
  }
  return out;
}

}  // namespace

// 1 around and 5 in the middle over 13: (box + 4 * centre) / 13 rounded half
// up, floor((2v + 13) / 26); never above 255.
RgbImage soften(const RgbImage& picture) {
  return kernel3(picture, [](std::uint16_t box, std::uint8_t centre) {
    return static_cast<std::uint8_t>(soften_round(static_cast<std::uint16_t>(box + 4 * centre)));
  });
}

// -2 around and 32 in the middle over 16: v = 34 * centre - 2 * box, rounded
// half up as floor((v + 8) / 16), then clamped.
RgbImage sharpen(const RgbImage& picture) {
  return kernel3(picture, [](std::uint16_t box, std::uint8_t centre) {
    const auto v = static_cast<std::int16_t>(34 * centre - 2 * box);
    const auto q = static_cast<std::int16_t>(static_cast<std::int16_t>(v + 8) >> 4);
    return static_cast<std::uint8_t>(std::clamp<std::int16_t>(q, 0, 255));
  });
}

// The minimum of three rows, then of three columns; the border pixels repeat
// outwards, so an edge row or column is its own outside neighbour.
RgbImage erode(const RgbImage& picture) {
  const int w = picture.width, h = picture.height;
  RgbImage out(w, h);
  if (picture.empty()) return out;
  const std::size_t stride = static_cast<std::size_t>(w) * 3;
  std::vector<std::uint8_t> column(stride);
  std::uint8_t* __restrict col = column.data();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* __restrict up = picture.at(0, std::max(y - 1, 0));
    const std::uint8_t* __restrict mid = picture.at(0, y);
    const std::uint8_t* __restrict down = picture.at(0, std::min(y + 1, h - 1));
    for (std::size_t i = 0; i < stride; ++i) col[i] = std::min(std::min(up[i], mid[i]), down[i]);
    std::uint8_t* __restrict dst = out.at(0, y);
    const std::size_t beside = w > 1 ? 3 : 0;
    for (std::size_t c = 0; c < 3; ++c) {
      dst[c] = std::min(col[c], col[beside + c]);
      dst[stride - 3 + c] = std::min(col[stride - 3 + c], col[stride - 3 - beside + c]);
    }
    for (std::size_t i = 3; i + 3 < stride; ++i)
      dst[i] = std::min(std::min(col[i - 3], col[i]), col[i + 3]);
  }
  return out;
}

RgbImage gaussian_blur(const RgbImage& picture) {
  const int w = picture.width, h = picture.height;
  RgbImage out(w, h);
  if (picture.empty()) return out;
  // exp(-x^2 / 2) at -2..2, normalised, in 16.16 fixed point.
  int k[5];
  double sum = 0.0, raw[5];
  for (int i = 0; i < 5; ++i) sum += raw[i] = std::exp(-(i - 2) * (i - 2) / 2.0);
  int total = 0;
  for (int i = 0; i < 5; ++i) total += k[i] = static_cast<int>(std::lround(raw[i] / sum * 65536));
  k[2] += 65536 - total;  // the weights add up to exactly one
  const std::size_t stride = static_cast<std::size_t>(w) * 3;
  // Vertical pass into 16.16 sums, then horizontal with the border repeated.
  std::vector<std::uint32_t> column(stride + 12);
  for (int y = 0; y < h; ++y) {
    std::uint32_t* col = column.data() + 6;
    std::fill(col, col + stride, 0u);
    for (int t = 0; t < 5; ++t) {
      const std::uint8_t* src = picture.at(0, std::clamp(y + t - 2, 0, h - 1));
      const std::uint32_t kt = static_cast<std::uint32_t>(k[t]);
      for (std::size_t i = 0; i < stride; ++i) col[i] += src[i] * kt;
    }
    for (int c = 0; c < 3; ++c) {
      col[-6 + c] = col[-3 + c] = col[c];
      col[stride + c] = col[stride + 3 + c] = col[stride - 3 + c];
    }
    std::uint8_t* dst = out.at(0, y);
    for (std::size_t i = 0; i < stride; ++i) {
      std::uint64_t v = 0;
      for (int t = 0; t < 5; ++t)
        v += static_cast<std::uint64_t>(col[static_cast<std::ptrdiff_t>(i) + (t - 2) * 3]) *
             static_cast<std::uint32_t>(k[t]);
      dst[i] = static_cast<std::uint8_t>(std::min<std::uint64_t>((v + (1ull << 31)) >> 32, 255));
    }
  }
  return out;
}

std::optional<Filter> filter_by_name(std::string_view name) {
  if (name == "soften") return Filter::Soften;
  if (name == "gaussian") return Filter::Gaussian;
  if (name == "sharpen") return Filter::Sharpen;
  if (name == "erode") return Filter::Erode;
  return std::nullopt;
}

RgbImage apply_filter(const RgbImage& picture, Filter filter) {
  switch (filter) {
    case Filter::Soften: return soften(picture);
    case Filter::Gaussian: return gaussian_blur(picture);
    case Filter::Sharpen: return sharpen(picture);
    case Filter::Erode: return erode(picture);
  }
  return picture;
}

}  // namespace tramelo::imaging
