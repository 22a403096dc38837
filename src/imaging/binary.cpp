/*
 * Turns a colour picture into black and white in two stages: luma reduces it to one grey byte per
 * pixel, then one of three rules decides each pixel. Diffusion carries rounding errors to
 * neighbours and so depends on scan order, while the pattern and threshold rules judge each pixel
 * alone. calc_binary runs the stages and writes the result to all three channels.
 */
#include "imaging/binary.h"

#include <algorithm>
#include <cmath>

namespace tramelo::imaging {

GreyImage luma(const RgbImage& picture) {
  GreyImage grey{picture.width, picture.height, std::vector<std::uint8_t>(picture.pixels())};
  // Exact in thousandths, so the rounding (halves up) never suffers from
  // binary fractions: 128.5 is a half and becomes 129.
  for (std::size_t i = 0; i < picture.pixels(); ++i) {
    const std::uint8_t* p = &picture.rgb[i * 3];
    // The weights add up to 1000, so white gives 255000 and still fits a byte after rounding.
    const int v = 299 * p[0] + 587 * p[1] + 114 * p[2];
    grey.data[i] = static_cast<std::uint8_t>((v + 500) / 1000);
  }
  return grey;
}

std::vector<std::uint8_t> fs_dither_binary(const GreyImage& grey, double strength) {
  const float s = static_cast<float>(std::clamp(strength, 0.0, 1.0));
  const int w = grey.width;
  std::vector<std::uint8_t> out(grey.data.size());
  // Pixel x has its error in slot x + 1. The spare slot at each end takes what falls off the row,
  // so the edges need no tests.
  std::vector<float> cur(static_cast<std::size_t>(w) + 2, 0.f), next(cur.size(), 0.f);
  for (int y = 0; y < grey.height; ++y) {
    // After the swap this row still holds errors already used, so it must be cleared first.
    std::fill(next.begin(), next.end(), 0.f);
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      const float v = std::clamp(grey.data[i] + cur[x + 1], 0.f, 255.f);
      const std::uint8_t q = v >= 128.f ? 255 : 0;
      out[i] = q;
      const float e = (v - q) * s;
      // At full strength a grey of 100 turns black and passes 43.75 to the right; a second 100
      // then reaches 143.75 and turns white.
      cur[x + 2] += e * (7.f / 16.f);
      next[x] += e * (3.f / 16.f);
      next[x + 1] += e * (5.f / 16.f);
      next[x + 2] += e * (1.f / 16.f);
    }
    std::swap(cur, next);
  }
  return out;
}

std::vector<std::uint8_t> pattern_dither_binary(const GreyImage& grey, int size) {
  // Bayer matrix of the given power-of-two size, built by recursion.
  int n = 1;
  std::vector<int> m{0};
  while (n < size) {
    std::vector<int> next(static_cast<std::size_t>(4 * n * n));
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const int v = 4 * m[static_cast<std::size_t>(y * n + x)];
        const int w = 2 * n;
        // Each old entry spreads into four quadrants as 4v, 4v + 2, 4v + 3 and 4v + 1, so 2 x 2
        // reads 0 2 / 3 1 and every value occurs once.
        next[static_cast<std::size_t>(y * w + x)] = v;
        next[static_cast<std::size_t>(y * w + x + n)] = v + 2;
        next[static_cast<std::size_t>((y + n) * w + x)] = v + 3;
        next[static_cast<std::size_t>((y + n) * w + x + n)] = v + 1;
      }
    m = std::move(next);
    n *= 2;
  }
  const int step = 256 / (n * n);  // 4 for 8 x 8
  std::vector<std::uint8_t> out(grey.data.size());
  for (int y = 0; y < grey.height; ++y)
    for (int x = 0; x < grey.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * grey.width + x;
      // The half step centres the thresholds: size 2 gives 32, 160, 224 and 96, so an even grey of
      // 128 turns half the pixels white.
      const int t = m[static_cast<std::size_t>((y % n) * n + x % n)] * step + step / 2;
      out[i] = grey.data[i] > t ? 255 : 0;
    }
  return out;
}

RgbImage calc_binary(const RgbImage& picture, int threshold, BinaryWay way, double strength) {
  const GreyImage grey = luma(picture);
  std::vector<std::uint8_t> bw;
  switch (way) {
    case BinaryWay::Diffusion: bw = fs_dither_binary(grey, strength); break;
    case BinaryWay::Pattern: bw = pattern_dither_binary(grey, 8); break;
    case BinaryWay::Threshold:
      bw.resize(grey.data.size());
      // Strictly greater, so a grey of 128 at threshold 128 is black here, though diffusion would
      // make it white.
      for (std::size_t i = 0; i < bw.size(); ++i) bw[i] = grey.data[i] > threshold ? 255 : 0;
      break;
  }
  RgbImage out(picture.width, picture.height);
  for (std::size_t i = 0; i < bw.size(); ++i)
    out.rgb[i * 3] = out.rgb[i * 3 + 1] = out.rgb[i * 3 + 2] = bw[i];
  return out;
}

}  // namespace tramelo::imaging
