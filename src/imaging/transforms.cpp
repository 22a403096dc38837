#include "imaging/transforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <emmintrin.h>

#include "imaging/binary.h"

namespace tramelo::imaging {

namespace {

RgbImage quarter_turns(const RgbImage& in, int turns) {
  const int w = in.width, h = in.height;
  if (turns == 0) return in;
  if (turns == 2) {
    RgbImage out(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) set_pixel(out, x, y, pixel_at(in, w - 1 - x, h - 1 - y));
    return out;
  }
  RgbImage out(h, w);
  for (int y = 0; y < w; ++y)
    for (int x = 0; x < h; ++x)
      // Clockwise: the bottom-left pixel comes to the top-left.
      set_pixel(out, x, y, turns == 1 ? pixel_at(in, y, h - 1 - x) : pixel_at(in, w - 1 - y, x));
  return out;
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos3(double x) { return (x > -3.0 && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0; }

constexpr int PRECISION_BITS = 32 - 8 - 2;

struct Taps {
  int first = 0;
  int count = 0;
};

// Fixed-point weights of each output position along one axis (`max_taps` per
// position, normalised to 1 << PRECISION_BITS).
std::vector<Taps> lanczos_taps(int in, int out, std::vector<int>& weights, int& max_taps) {
  const double scale = static_cast<double>(in) / out;
  const double filter_scale = std::max(scale, 1.0);
  const double support = 3.0 * filter_scale;
  max_taps = static_cast<int>(std::ceil(support)) * 2 + 1;
  std::vector<Taps> taps(static_cast<std::size_t>(out));
  weights.assign(static_cast<std::size_t>(out) * max_taps, 0);
  std::vector<double> k(static_cast<std::size_t>(max_taps));
  for (int o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * scale;
    const int lo = std::max(static_cast<int>(centre - support + 0.5), 0);
    const int hi = std::min(static_cast<int>(centre + support + 0.5), in);
    double sum = 0.0;
    const int count = hi - lo;
    for (int i = 0; i < count; ++i) {
      k[static_cast<std::size_t>(i)] = lanczos3((i + lo - centre + 0.5) / filter_scale);
      sum += k[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < count; ++i) {
      const double v = sum != 0.0 ? k[static_cast<std::size_t>(i)] / sum : 0.0;
      weights[static_cast<std::size_t>(o) * max_taps + i] =
          static_cast<int>(std::lround(v * (1 << PRECISION_BITS)));
    }
    taps[static_cast<std::size_t>(o)] = {lo, count};
  }
  return taps;
}

std::uint8_t clip8(int v) {
  v >>= PRECISION_BITS;
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The passes work in 16-bit lanes: each weight w splits into hi * 2^11 + lo
// (lo in 0..2047, hi within +-2^12), both of which fit a 16 x 16-bit
// multiply-add of two taps at once; (sum of p * hi) * 2^11 + sum of p * lo
// is the same whole number as the sum of p * w, so the results are exactly
// those of plain 32-bit sums.
constexpr int SPLIT_BITS = 11;

// Two taps' weight halves as the 32-bit pattern a multiply-add takes
// (first tap in the low half).
std::int32_t weight_pair(int first, int second) {
  return static_cast<std::int32_t>(static_cast<std::uint16_t>(first) |
                                   static_cast<std::uint32_t>(static_cast<std::uint16_t>(second)) << 16);
}

struct PairWeights {
  std::vector<std::int32_t> hi, lo;  // per position: pairs of taps (an odd count padded with 0)
  int pairs = 0;                     // per position
};

PairWeights pair_weights(const std::vector<int>& weights, int positions, int max_taps) {
  PairWeights pw;
  pw.pairs = (max_taps + 1) / 2;
  const auto n = static_cast<std::size_t>(positions) * static_cast<std::size_t>(pw.pairs);
  pw.hi.assign(n, 0);
  pw.lo.assign(n, 0);
  for (int o = 0; o < positions; ++o)
    for (int p = 0; p < pw.pairs; ++p) {
      int hi[2] = {0, 0}, lo[2] = {0, 0};
      for (int k = 0; k < 2; ++k) {
        const int i = 2 * p + k;
        if (i >= max_taps) break;
        const int w = weights[static_cast<std::size_t>(o) * max_taps + i];
        hi[k] = w >> SPLIT_BITS;  // arithmetic: hi * 2^11 + lo == w
        lo[k] = w & ((1 << SPLIT_BITS) - 1);
      }
      const auto at = static_cast<std::size_t>(o) * pw.pairs + p;
      pw.hi[at] = weight_pair(hi[0], hi[1]);
      pw.lo[at] = weight_pair(lo[0], lo[1]);
    }
  return pw;
}

// hi * 2^11 + lo + the rounding half, shifted down and clamped to bytes.
__m128i finish_sums(__m128i hi, __m128i lo) {
  const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(hi, SPLIT_BITS), lo),
                                    _mm_set1_epi32(1 << (PRECISION_BITS - 1)));
  return _mm_srai_epi32(sum, PRECISION_BITS);
}

std::uint32_t load4(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// One output pixel of the horizontal pass from `pairs` pairs of taps that
// start at `a`, before rounding.
template <int FIXED = 0>
inline __m128i horizontal_sums(const std::uint8_t* a, const std::int32_t* hi, const std::int32_t* lo,
                               int pairs = FIXED) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc_hi = zero, acc_lo = zero;
  for (int p = 0; p < (FIXED ? FIXED : pairs); ++p, a += 6) {
    // r0 r1 g0 g1 b0 b1 (and two bytes beyond), in 16-bit lanes.
    const __m128i two = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(load4(a))),
                                                            _mm_cvtsi32_si128(static_cast<int>(load4(a + 3)))),
                                          zero);
    acc_hi = _mm_add_epi32(acc_hi, _mm_madd_epi16(two, _mm_set1_epi32(hi[p])));
    acc_lo = _mm_add_epi32(acc_lo, _mm_madd_epi16(two, _mm_set1_epi32(lo[p])));
  }
  return finish_sums(acc_hi, acc_lo);
}

RgbImage lanczos_horizontal(const RgbImage& in, int width) {
  int max_taps = 0;
  std::vector<int> weights;
  const auto taps = lanczos_taps(in.width, width, weights, max_taps);
  const PairWeights pw = pair_weights(weights, width, max_taps);
  RgbImage out(width, in.height);
  const std::size_t stride = static_cast<std::size_t>(in.width) * 3;
  // Each tap reads four bytes and a padded odd tap one pixel more, up to
  // seven bytes past a row: the last row is read from a padded copy.
  std::vector<std::uint8_t> last(stride + 8, 0);
  if (in.height > 0) std::memcpy(last.data(), in.at(0, in.height - 1), stride);
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < in.height; ++y) {
    const std::uint8_t* row = y + 1 < in.height ? in.at(0, y) : last.data();
    std::uint8_t* dst = out.at(0, y);
    for (int x = 0; x < width; ++x) {
      const auto first = static_cast<std::size_t>(taps[static_cast<std::size_t>(x)].first);
      const std::int32_t* hi = &pw.hi[static_cast<std::size_t>(x) * pw.pairs];
      const std::int32_t* lo = &pw.lo[static_cast<std::size_t>(x) * pw.pairs];
      const int pairs = (taps[static_cast<std::size_t>(x)].count + 1) / 2;
      const std::uint8_t* a = row + first * 3;
      // The usual tap counts get loops of a fixed length.
      __m128i v;
      switch (pairs) {
        case 7: v = horizontal_sums<7>(a, hi, lo); break;
        case 6: v = horizontal_sums<6>(a, hi, lo); break;
        case 5: v = horizontal_sums<5>(a, hi, lo); break;
        case 4: v = horizontal_sums<4>(a, hi, lo); break;
        case 3: v = horizontal_sums<3>(a, hi, lo); break;
        default: v = horizontal_sums(a, hi, lo, pairs); break;
      }
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), zero);
      const auto rgb = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
      // Four bytes at once; the fourth is the next pixel's, written after.
      if (x + 1 < width) {
        std::memcpy(dst + x * 3, &rgb, 4);
      } else {
        dst[x * 3] = static_cast<std::uint8_t>(rgb);
        dst[x * 3 + 1] = static_cast<std::uint8_t>(rgb >> 8);
        dst[x * 3 + 2] = static_cast<std::uint8_t>(rgb >> 16);
      }
    }
  }
  return out;
}

RgbImage lanczos_vertical(const RgbImage& in, int height) {
  int max_taps = 0;
  std::vector<int> weights;
  const auto taps = lanczos_taps(in.height, height, weights, max_taps);
  const PairWeights pw = pair_weights(weights, height, max_taps);
  RgbImage out(in.width, height);
  const std::size_t stride = static_cast<std::size_t>(in.width) * 3;
  const std::size_t whole = stride / 16 * 16;
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < height; ++y) {
    const Taps& t = taps[static_cast<std::size_t>(y)];
    const int* k = &weights[static_cast<std::size_t>(y) * max_taps];
    const std::int32_t* hi = &pw.hi[static_cast<std::size_t>(y) * pw.pairs];
    const std::int32_t* lo = &pw.lo[static_cast<std::size_t>(y) * pw.pairs];
    const int pairs = (t.count + 1) / 2;
    std::uint8_t* dst = out.at(0, y);
    // Sixteen bytes of the row at a time, every tap's share kept in registers.
    for (std::size_t x = 0; x < whole; x += 16) {
      __m128i acc_hi[4] = {zero, zero, zero, zero}, acc_lo[4] = {zero, zero, zero, zero};
      for (int p = 0; p < pairs; ++p) {
        const int i = t.first + 2 * p;
        // An odd last tap pairs with itself at weight 0.
        const std::uint8_t* a = in.at(0, i) + x;
        const std::uint8_t* b = 2 * p + 1 < t.count ? in.at(0, i + 1) + x : a;
        const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i low = _mm_unpacklo_epi8(ra, rb), high = _mm_unpackhi_epi8(ra, rb);
        const __m128i words[4] = {_mm_unpacklo_epi8(low, zero), _mm_unpackhi_epi8(low, zero),
                                  _mm_unpacklo_epi8(high, zero), _mm_unpackhi_epi8(high, zero)};
        const __m128i wh = _mm_set1_epi32(hi[p]), wl = _mm_set1_epi32(lo[p]);
        for (int q = 0; q < 4; ++q) {
          acc_hi[q] = _mm_add_epi32(acc_hi[q], _mm_madd_epi16(words[q], wh));
          acc_lo[q] = _mm_add_epi32(acc_lo[q], _mm_madd_epi16(words[q], wl));
        }
      }
      const __m128i first8 = _mm_packs_epi32(finish_sums(acc_hi[0], acc_lo[0]), finish_sums(acc_hi[1], acc_lo[1]));
      const __m128i last8 = _mm_packs_epi32(finish_sums(acc_hi[2], acc_lo[2]), finish_sums(acc_hi[3], acc_lo[3]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(first8, last8));
    }
    for (std::size_t x = whole; x < stride; ++x) {
      int acc = 1 << (PRECISION_BITS - 1);
      for (int i = 0; i < t.count; ++i) acc += in.at(0, t.first + i)[x] * k[i];
      dst[x] = clip8(acc);
    }
  }
  return out;
}

}  // namespace

RgbImage rotate(const RgbImage& picture, double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360.0;
  if (std::fmod(d, 90.0) == 0.0) return quarter_turns(picture, static_cast<int>(d / 90.0) % 4);

  const double a = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  const double w = picture.width, h = picture.height;
  // A tiny allowance keeps 1e-15 errors from adding a whole pixel.
  const int nw = std::max(1, static_cast<int>(std::ceil(std::fabs(w * c) + std::fabs(h * s) - 1e-9)));
  const int nh = std::max(1, static_cast<int>(std::ceil(std::fabs(w * s) + std::fabs(h * c) - 1e-9)));
  RgbImage out(nw, nh);  // black
  for (int y = 0; y < nh; ++y)
    for (int x = 0; x < nw; ++x) {
      const double dx = x + 0.5 - nw / 2.0, dy = y + 0.5 - nh / 2.0;
      // Inverse of the clockwise turn (y grows downwards).
      const double sx = dx * c + dy * s + w / 2.0, sy = -dx * s + dy * c + h / 2.0;
      const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
      if (ix >= 0 && iy >= 0 && ix < picture.width && iy < picture.height)
        set_pixel(out, x, y, pixel_at(picture, ix, iy));
    }
  return out;
}

RgbImage resize(const RgbImage& picture, int width, int height, Resample mode) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (picture.empty()) return picture;
  if (width == picture.width && height == picture.height) return picture;
  if (mode == Resample::Lanczos) {
    RgbImage tmp = width == picture.width ? picture : lanczos_horizontal(picture, width);
    return height == picture.height ? tmp : lanczos_vertical(tmp, height);
  }
  RgbImage out(width, height);
  std::vector<int> xs(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x)
    xs[static_cast<std::size_t>(x)] =
        std::min(picture.width - 1, static_cast<int>((x + 0.5) * picture.width / width));
  for (int y = 0; y < height; ++y) {
    const int sy = std::min(picture.height - 1, static_cast<int>((y + 0.5) * picture.height / height));
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = picture.at(xs[static_cast<std::size_t>(x)], sy);
      std::copy(p, p + 3, out.at(x, y));
    }
  }
  return out;
}

RgbImage to_grey(const RgbImage& picture) {
  const GreyImage grey = luma(picture);
  RgbImage out(picture.width, picture.height);
  for (std::size_t i = 0; i < grey.data.size(); ++i)
    out.rgb[i * 3] = out.rgb[i * 3 + 1] = out.rgb[i * 3 + 2] = grey.data[i];
  return out;
}

namespace {
int at_least_one(double v) { return std::max(1, static_cast<int>(round_half_even(v))); }
}  // namespace

Size percent_size(int width, int height, double percent) {
  return {at_least_one(width * percent / 100.0), at_least_one(height * percent / 100.0)};
}

Size gauge_size(double stitches_per_10cm, double rounds_per_10cm, double width_cm,
                double height_cm) {
  return {at_least_one(width_cm / 10.0 * stitches_per_10cm),
          at_least_one(height_cm / 10.0 * rounds_per_10cm * 2.0)};
}

int coupled_height(int typed_width, int width, int height) {
  return at_least_one(static_cast<double>(typed_width) * height / width);
}

int coupled_width(int typed_height, int width, int height) {
  return at_least_one(static_cast<double>(typed_height) * width / height);
}

}  // namespace tramelo::imaging
