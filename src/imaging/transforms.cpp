#include "imaging/transforms.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

RgbImage lanczos_horizontal(const RgbImage& in, int width) {
  int max_taps = 0;
  std::vector<int> weights;
  const auto taps = lanczos_taps(in.width, width, weights, max_taps);
  RgbImage out(width, in.height);
  for (int y = 0; y < in.height; ++y) {
    const std::uint8_t* row = in.at(0, y);
    std::uint8_t* dst = out.at(0, y);
    for (int x = 0; x < width; ++x) {
      const Taps& t = taps[static_cast<std::size_t>(x)];
      const int* k = &weights[static_cast<std::size_t>(x) * max_taps];
      int r = 1 << (PRECISION_BITS - 1), g = r, b = r;
      const std::uint8_t* p = row + t.first * 3;
      for (int i = 0; i < t.count; ++i, p += 3) {
        r += p[0] * k[i];
        g += p[1] * k[i];
        b += p[2] * k[i];
      }
      dst[x * 3] = clip8(r);
      dst[x * 3 + 1] = clip8(g);
      dst[x * 3 + 2] = clip8(b);
    }
  }
  return out;
}

RgbImage lanczos_vertical(const RgbImage& in, int height) {
  int max_taps = 0;
  std::vector<int> weights;
  const auto taps = lanczos_taps(in.height, height, weights, max_taps);
  RgbImage out(in.width, height);
  const std::size_t stride = static_cast<std::size_t>(in.width) * 3;
  std::vector<int> acc(stride);
  for (int y = 0; y < height; ++y) {
    const Taps& t = taps[static_cast<std::size_t>(y)];
    const int* k = &weights[static_cast<std::size_t>(y) * max_taps];
    std::fill(acc.begin(), acc.end(), 1 << (PRECISION_BITS - 1));
    // Whole rows at a time: the inner loop runs over contiguous bytes.
    for (int i = 0; i < t.count; ++i) {
      const std::uint8_t* src = in.at(0, t.first + i);
      const int w = k[i];
      for (std::size_t x = 0; x < stride; ++x) acc[x] += src[x] * w;
    }
    std::uint8_t* dst = out.at(0, y);
    for (std::size_t x = 0; x < stride; ++x) dst[x] = clip8(acc[x]);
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
