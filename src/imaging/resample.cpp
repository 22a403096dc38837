/*
 * Scales RGB pictures with a separable cubic filter and works out target sizes that keep a
 * picture's proportions. axis_taps turns one axis into source ranges with weights; resize_bicubic
 * applies them across the columns, holds the result in floats, then applies a second set down the
 * rows and rounds to bytes only at the end. fit_within touches no pixels: the thumbnail code calls
 * it first and passes its result on as the target size.
 */
#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tramelo::imaging {

namespace {

// Keys' cubic convolution kernel with a = -0.5.
double cubic(double x) {
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
  return 0.0;
}

struct Taps {
  int first = 0;
  std::vector<float> weights;
};

// For each output position along one axis: the first source index and the
// normalised weights of the source pixels it draws from.
std::vector<Taps> axis_taps(int in, int out) {
  const double scale = static_cast<double>(in) / out;
  // Shrinking stretches the kernel by the scale; enlarging leaves it at two source pixels either
  // side. Going from 8 pixels to 4 gives scale 2 and support 4, so output 1, centred at 3, draws
  // on sources 0 to 6.
  const double filter_scale = std::max(scale, 1.0);
  const double support = 2.0 * filter_scale;
  std::vector<Taps> taps(static_cast<std::size_t>(out));
  for (int o = 0; o < out; ++o) {
    const double center = (o + 0.5) * scale;
    const int lo = std::max(static_cast<int>(center - support + 0.5), 0);
    const int hi = std::min(static_cast<int>(center + support + 0.5), in);
    Taps& t = taps[static_cast<std::size_t>(o)];
    t.first = lo;
    std::vector<double> w;
    double sum = 0.0;
    for (int i = lo; i < hi; ++i) {
      w.push_back(cubic((i - center + 0.5) / filter_scale));
      sum += w.back();
    }
    // Dividing by the sum keeps flat areas at their colour, also near the edges where the window
    // is cut off.
    for (double v : w) t.weights.push_back(static_cast<float>(sum != 0.0 ? v / sum : v));
  }
  return taps;
}

// The cubic's negative lobes can push a sum below 0 or above 255, so it is clamped before the
// cast: -3.2 becomes 0.
std::uint8_t clamp_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

}  // namespace

QImage resize_bicubic(const QImage& image, QSize size) {
  const QImage src = image.convertToFormat(QImage::Format_RGB888);
  const int sw = src.width(), sh = src.height();
  const int dw = size.width(), dh = size.height();
  if (src.isNull() || dw <= 0 || dh <= 0) return {};
  if (sw == dw && sh == dh) return src;

  // Horizontal pass into a float buffer, then vertical pass.
  const auto htaps = axis_taps(sw, dw);
  std::vector<float> mid(static_cast<std::size_t>(dw) * sh * 3);
  for (int y = 0; y < sh; ++y) {
    const uchar* row = src.constScanLine(y);
    for (int x = 0; x < dw; ++x) {
      const Taps& t = htaps[static_cast<std::size_t>(x)];
      float acc[3] = {0, 0, 0};
      const uchar* p = row + t.first * 3;
      for (float w : t.weights) {
        acc[0] += p[0] * w;
        acc[1] += p[1] * w;
        acc[2] += p[2] * w;
        p += 3;
      }
      float* m = &mid[(static_cast<std::size_t>(y) * dw + x) * 3];
      for (int c = 0; c < 3; ++c) m[c] = acc[c];
    }
  }
  const auto vtaps = axis_taps(sh, dh);
  QImage out(dw, dh, QImage::Format_RGB888);
  for (int y = 0; y < dh; ++y) {
    const Taps& t = vtaps[static_cast<std::size_t>(y)];
    uchar* row = out.scanLine(y);
    for (int x = 0; x < dw; ++x) {
      float acc[3] = {0, 0, 0};
      const float* m = &mid[(static_cast<std::size_t>(t.first) * dw + x) * 3];
      const std::size_t stride = static_cast<std::size_t>(dw) * 3;
      for (float w : t.weights) {
        acc[0] += m[0] * w;
        acc[1] += m[1] * w;
        acc[2] += m[2] * w;
        m += stride;
      }
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = clamp_byte(acc[c]);
    }
  }
  return out;
}

QSize fit_within(QSize picture, QSize box) {
  const int w = picture.width(), h = picture.height();
  int x = box.width(), y = box.height();
  if (w <= 0 || h <= 0 || x <= 0 || y <= 0) return picture;
  if (x >= w && y >= h) return picture;  // never enlarged
  const double aspect = static_cast<double>(w) / h;
  // The whole number nearest in proportion, of the two around `n`.
  const auto round_aspect = [](double n, auto key) {
    const double lo = std::floor(n), hi = std::ceil(n);
    return std::max(static_cast<int>(key(hi) < key(lo) ? hi : lo), 1);
  };
  // The side that limits the fit keeps the box's length and the other is derived. A 300 x 200
  // picture in a 100 x 100 box keeps x = 100; y falls at 66.67, and 100/67 is nearer to 1.5 than
  // 100/66, giving 100 x 67.
  if (static_cast<double>(x) / y >= aspect) {
    const double yy = y;
    x = round_aspect(yy * aspect, [&](double n) { return std::fabs(aspect - n / yy); });
  } else {
    const double xx = x;
    // For a very flat picture n can floor to 0; the key then avoids a division by zero and
    // round_aspect raises the result to 1.
    y = round_aspect(xx / aspect,
                     [&](double n) { return n == 0 ? 0.0 : std::fabs(aspect - xx / n); });
  }
  return {x, y};
}

}  // namespace tramelo::imaging
