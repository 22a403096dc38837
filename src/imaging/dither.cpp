#include "imaging/dither.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <emmintrin.h>

#if defined(_MSC_VER)
#define TRAMELO_FORCE_INLINE __forceinline
#else
#define TRAMELO_FORCE_INLINE inline __attribute__((always_inline))
#endif

#include "imaging/large_buffer.h"
#include "imaging/nearest_colour.h"

namespace tramelo::imaging {

namespace {
constexpr int BAYER4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
}

IndexedImage ordered_dither(const RgbImage& picture, const IndexedImage& none_result,
                            const core::Progress& progress) {
  std::vector<bool> used(256, false);
  int highest = 0;
  for (std::uint8_t i : none_result.index) {
    used[i] = true;
    highest = std::max<int>(highest, i);
  }
  const int k = std::max(1, static_cast<int>(std::count(used.begin(), used.end(), true)));
  double s = 128.0;
  if (k > 1) {
    double total = 0.0;
    for (int i = 0; i < k; ++i) {
      double nearest = std::numeric_limits<double>::infinity();
      for (int j = 0; j < k; ++j) {
        if (i == j) continue;
        double d = 0.0;
        for (int c = 0; c < 3; ++c) {
          const double v = double(none_result.palette[i][c]) - none_result.palette[j][c];
          d += v * v;
        }
        nearest = std::min(nearest, std::sqrt(d));
      }
      total += nearest;
    }
    s = total / k / std::sqrt(3.0);
  }
  // The 16 offsets, so the per-pixel work is an add and a clamp.
  double offset[4][4];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) offset[y][x] = (BAYER4[y][x] / 16.0 - 0.5) * s;

  RgbImage biased(picture.width, picture.height);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.at(x, y);
      std::uint8_t* q = biased.at(x, y);
      for (int c = 0; c < 3; ++c)
        q[c] = static_cast<std::uint8_t>(std::clamp(p[c] + offset[y & 3][x & 3], 0.0, 255.0));
    }
  IndexedImage out{picture.width, picture.height, {}, none_result.palette,
                   none_result.real_colours};
  out.index.resize(picture.pixels());
  NearestColour nearest(out.palette, static_cast<int>(out.palette.size()),
                        picture.pixels() >= 100000);
  for (std::size_t i = 0; i < picture.pixels(); ++i) {
    if (i % (1 << 16) == 0 && progress.cancelled()) return out;
    out.index[i] = nearest(&biased.rgb[i * 3]);
  }
  fix_overflow_indices(out, biased, highest + 1);
  return out;
}

namespace {

// A slot of shares or a palette colour, as four float lanes.
struct alignas(16) Lanes {
  float v[4];
};

// One row's Floyd-Steinberg shares in four float lanes (red, green, blue and
// a lane that stays zero), so each step is one vector operation. The shares
// are the same float operations in the same order as when every pixel adds
// into a zeroed row, so results are bit for bit those of that plain form.
struct Diffusion {
  __m128 right;   // 7/16 of the left neighbour's error
  __m128 mine;    // this pixel's slot below, so far
  __m128 beside;  // the next pixel's slot below, so far
  const std::uint8_t* pixels;
  std::uint8_t* out;
  const __m128* down;  // slot x + 1: what the row above passed to pixel x
  __m128* below;       // the same for the next row; slot 0 is a margin
};

// The nearest colour of the clamped, rounded pixel q (red, green, blue, 0).
inline std::uint8_t choose(NearestColour& nearest, __m128i q) {
  return nearest(static_cast<std::uint8_t>(_mm_cvtsi128_si32(q)), static_cast<std::uint8_t>(_mm_extract_epi16(q, 2)),
                 static_cast<std::uint8_t>(_mm_extract_epi16(q, 4)));
}

// The same from a small palette's cells: the four candidates' distances side
// by side in vector lanes, each as distance * 4 + position, so the smallest
// key is the nearest and, among equals, the first (as the plain scan keeps).
TRAMELO_FORCE_INLINE std::uint8_t choose(NearestColour::Cells& cells, __m128i q) {
  const int r = _mm_cvtsi128_si32(q), g = _mm_extract_epi16(q, 2), b = _mm_extract_epi16(q, 4);
  const std::uint8_t* group = cells.group(r, g, b);
  if (!group) return cells(r, g, b);
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
  const __m128i rg = _mm_unpacklo_epi8(bytes, zero);                      // r0..r3 g0..g3
  const __m128i pairs = _mm_unpacklo_epi16(rg, _mm_unpackhi_epi64(rg, rg));  // r0 g0 r1 g1 ...
  const __m128i blue = _mm_unpacklo_epi16(_mm_unpackhi_epi8(bytes, zero), zero);  // b0 0 b1 0 ...
  const __m128i words = _mm_packs_epi32(q, q);                           // r g b 0 r g b 0
  const __m128i drg = _mm_sub_epi16(_mm_shuffle_epi32(words, 0x00), pairs);
  const __m128i db = _mm_sub_epi16(_mm_shuffle_epi32(words, 0x55), blue);
  const __m128i d = _mm_add_epi32(_mm_madd_epi16(drg, drg), _mm_madd_epi16(db, db));
  // Keys below 2^20 are exact as floats, whose minimum SSE2 has.
  __m128 key = _mm_cvtepi32_ps(_mm_or_si128(_mm_slli_epi32(d, 2), _mm_setr_epi32(0, 1, 2, 3)));
  key = _mm_min_ps(key, _mm_shuffle_ps(key, key, 0x4E));
  key = _mm_min_ps(key, _mm_shuffle_ps(key, key, 0xB1));
  return group[12 + (_mm_cvtsi128_si32(_mm_cvttps_epi32(key)) & 3)];
}

// One pixel of a row: add what reached it, clamp, choose, pass the error on.
template <class Nearest>
TRAMELO_FORCE_INLINE void diffuse_step(Diffusion& r, std::size_t x, Nearest& nearest, const __m128* colour) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 in = _mm_add_ps(r.down[x + 1], r.right);
  const std::uint8_t* p = r.pixels + x * 3;
  const __m128 here = _mm_cvtepi32_ps(_mm_setr_epi32(p[0], p[1], p[2], 0));
  const __m128 v = _mm_min_ps(_mm_max_ps(_mm_add_ps(here, in), zero), _mm_set1_ps(255.f));
  const __m128i q = _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(0.5f)));
  const std::uint8_t chosen = choose(nearest, q);
  r.out[x] = chosen;
  const __m128 e = _mm_sub_ps(v, colour[chosen]);
  r.right = _mm_mul_ps(e, _mm_set1_ps(7.f / 16.f));
  r.below[x] = _mm_add_ps(r.mine, _mm_mul_ps(e, _mm_set1_ps(3.f / 16.f)));  // pixel x - 1 below is complete
  r.mine = _mm_add_ps(r.beside, _mm_mul_ps(e, _mm_set1_ps(5.f / 16.f)));
  r.beside = _mm_add_ps(zero, _mm_mul_ps(e, _mm_set1_ps(1.f / 16.f)));
}

// Row r's part of step t of a band, `lag` pixels behind the band's first row.
template <class Nearest>
TRAMELO_FORCE_INLINE void band_step(Diffusion& r, std::size_t t, std::size_t lag, std::size_t width,
                                    Nearest& nearest, const __m128* colour) {
  if (t >= lag && t - lag < width) diffuse_step(r, t - lag, nearest, colour);
  if (t == width + lag) r.below[width] = r.mine;  // its last pixel's slot below is complete
}

// K rows side by side, each two pixels behind the one above (the shares it
// needs from above are complete by then): every pixel waits for its left
// neighbour, so K independent chains keep the processor busy. shares[0] holds
// what the row above the band passed down, shares[j + 1] what row j passes.
template <int K, class Nearest>
void diffuse_band(const RgbImage& source, int y, std::uint8_t* index, __m128* const* shares, Nearest& nearest,
                  const __m128* colour) {
  const auto width = static_cast<std::size_t>(source.width);
  Diffusion rows[K];
  for (int j = 0; j < K; ++j)
    rows[j] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), source.at(0, y + j),
               index + static_cast<std::size_t>(y + j) * width, shares[j], shares[j + 1]};
  // Spelled out per row rather than looped, so the rows' steps interleave.
  const auto step_all = [&]<std::size_t... J>(std::size_t t, std::index_sequence<J...>) {
    (band_step(rows[J], t, 2 * J, width, nearest, colour), ...);
  };
  for (std::size_t t = 0; t < width + 2 * K; ++t) step_all(t, std::make_index_sequence<K>{});
}

template <class Nearest>
void diffuse_rows(const RgbImage& source, std::uint8_t* index, Nearest& nearest, const __m128* colour,
                  const core::Progress& progress) {
  constexpr int K = 4;
  const std::size_t slot_count = static_cast<std::size_t>(source.width) + 1;
  std::vector<Lanes> buffer((K + 1) * slot_count, Lanes{});
  __m128* shares[K + 1];
  for (int j = 0; j <= K; ++j)
    shares[j] = reinterpret_cast<__m128*>(buffer.data() + static_cast<std::size_t>(j) * slot_count);
  int y = 0;
  for (; y + K <= source.height; y += K) {
    if (y % 64 == 0 && progress.cancelled()) return;
    diffuse_band<K>(source, y, index, shares, nearest, colour);
    std::swap(shares[0], shares[K]);
  }
  switch (source.height - y) {
    case 3: diffuse_band<3>(source, y, index, shares, nearest, colour); break;
    case 2: diffuse_band<2>(source, y, index, shares, nearest, colour); break;
    case 1: diffuse_band<1>(source, y, index, shares, nearest, colour); break;
    default: break;
  }
}

}  // namespace

std::vector<std::uint8_t> diffuse_onto_palette(const RgbImage& source, const std::vector<Rgb>& palette,
                                               const core::Progress& progress) {
  std::vector<std::uint8_t> index;
  allocate_large(index, source.pixels());
  if (source.empty()) return index;
  std::vector<Lanes> lanes(palette.size());
  for (std::size_t k = 0; k < palette.size(); ++k)
    lanes[k] = {{float(palette[k][0]), float(palette[k][1]), float(palette[k][2]), 0.f}};
  const auto* colour = reinterpret_cast<const __m128*>(lanes.data());
  NearestColour nearest(palette, static_cast<int>(palette.size()), source.pixels() >= 100000);
  if (auto cells = nearest.cells())
    diffuse_rows(source, index.data(), *cells, colour, progress);
  else
    diffuse_rows(source, index.data(), nearest, colour, progress);
  return index;
}

}  // namespace tramelo::imaging
