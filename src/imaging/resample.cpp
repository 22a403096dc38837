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
  std::vector<double> weights;
};

// For each output position along one axis: the first source index and the
// normalised weights of the source pixels it draws from.
std::vector<Taps> axis_taps(int in, int out) {
  const double scale = static_cast<double>(in) / out;
  const double filter_scale = std::max(scale, 1.0);
  const double support = 2.0 * filter_scale;
  std::vector<Taps> taps(static_cast<std::size_t>(out));
  for (int o = 0; o < out; ++o) {
    const double center = (o + 0.5) * scale;
    const int lo = std::max(static_cast<int>(center - support + 0.5), 0);
    const int hi = std::min(static_cast<int>(center + support + 0.5), in);
    Taps& t = taps[static_cast<std::size_t>(o)];
    t.first = lo;
    double sum = 0.0;
    for (int i = lo; i < hi; ++i) {
      const double w = cubic((i - center + 0.5) / filter_scale);
      t.weights.push_back(w);
      sum += w;
    }
    if (sum != 0.0)
      for (double& w : t.weights) w /= sum;
  }
  return taps;
}

std::uint8_t clamp_byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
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
  std::vector<double> mid(static_cast<std::size_t>(dw) * sh * 3);
  for (int y = 0; y < sh; ++y) {
    const uchar* row = src.constScanLine(y);
    for (int x = 0; x < dw; ++x) {
      const Taps& t = htaps[static_cast<std::size_t>(x)];
      double acc[3] = {0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const uchar* p = row + (t.first + static_cast<int>(k)) * 3;
        for (int c = 0; c < 3; ++c) acc[c] += p[c] * t.weights[k];
      }
      double* m = &mid[(static_cast<std::size_t>(y) * dw + x) * 3];
      for (int c = 0; c < 3; ++c) m[c] = acc[c];
    }
  }
  const auto vtaps = axis_taps(sh, dh);
  QImage out(dw, dh, QImage::Format_RGB888);
  for (int y = 0; y < dh; ++y) {
    const Taps& t = vtaps[static_cast<std::size_t>(y)];
    uchar* row = out.scanLine(y);
    for (int x = 0; x < dw; ++x) {
      double acc[3] = {0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const double* m = &mid[(static_cast<std::size_t>(t.first + static_cast<int>(k)) * dw + x) * 3];
        for (int c = 0; c < 3; ++c) acc[c] += m[c] * t.weights[k];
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
  if (static_cast<double>(x) / y >= aspect) {
    const double yy = y;
    x = round_aspect(yy * aspect, [&](double n) { return std::fabs(aspect - n / yy); });
  } else {
    const double xx = x;
    y = round_aspect(xx / aspect,
                     [&](double n) { return n == 0 ? 0.0 : std::fabs(aspect - xx / n); });
  }
  return {x, y};
}

}  // namespace tramelo::imaging
