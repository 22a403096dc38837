/*
 * Both entry points work on whole pictures and keep no state between calls. flatten_lighting
 * estimates the light by shrinking, blurring and enlarging the picture, then divides each channel
 * value by that estimate; a standard exception or a size mismatch on the way makes it hand back
 * its input. prep_image_file reads and decodes, flattens before it shrinks, and encodes last, so
 * the returned picture holds the pixels that went into the JPEG, before its losses.
 */
#include "imaging/ai_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/config/fs_util.h"
#include "imaging/resample.h"
#include "imaging/transforms.h"

namespace tramelo::imaging {

namespace {

constexpr int LIGHT_SIDE = 512;
constexpr double LIGHT_SIGMA = 64.0;

// One box pass along a line of `n` values `stride` apart; radius r + 1/2:
// full weight within r, half weight at r + 1, edges extended.
void box_line(float* data, int n, int stride, int r, std::vector<float>& tmp) {
  tmp.resize(n);
  // The window holds 2r + 1 full weights and two halves, 2r + 2 in all, so a constant line keeps
  // its value.
  const float norm = 1.0f / static_cast<float>(2 * r + 2);
  auto at = [&](int i) { return data[static_cast<std::ptrdiff_t>(std::clamp(i, 0, n - 1)) * stride]; };
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += at(i);
  for (int i = 0; i < n; ++i) {
    tmp[i] = static_cast<float>((sum + 0.5 * (at(i - r - 1) + at(i + r + 1))) * norm);
    // The sum covers just the full-weight cells, so one enters and one leaves; the cost per value
    // does not grow with r.
    sum += at(i + r + 1) - at(i - r);
  }
  // Written back only after the whole line is done, because later windows still read the old
  // values behind i.
  for (int i = 0; i < n; ++i) data[static_cast<std::ptrdiff_t>(i) * stride] = tmp[i];
}

// Gaussian blur by three box passes each way, per channel.
RgbImage blur(const RgbImage& p, double sigma) {
  // Three boxes of width w have variance 3 (w^2 - 1) / 12 = sigma^2.
  const double w = std::sqrt(4.0 * sigma * sigma + 1.0);
  // The box is 2r + 2 wide: sigma 64 gives w of about 128.004, hence r = 63 and a width of 128. A
  // tiny sigma would make r negative; held at 0, each pass still weighs 1/4, 1/2, 1/4.
  const int r = std::max(0, static_cast<int>(std::floor((w - 2.0) / 2.0)));
  std::vector<float> plane(p.pixels());
  std::vector<float> tmp;
  RgbImage out(p.width, p.height);
  for (int c = 0; c < 3; ++c) {
    for (std::size_t i = 0; i < p.pixels(); ++i) plane[i] = p.rgb[i * 3 + c];
    for (int pass = 0; pass < 3; ++pass) {
      for (int y = 0; y < p.height; ++y)
        box_line(plane.data() + static_cast<std::size_t>(y) * p.width, p.width, 1, r, tmp);
      for (int x = 0; x < p.width; ++x) box_line(plane.data() + x, p.height, p.width, r, tmp);
    }
    for (std::size_t i = 0; i < p.pixels(); ++i)
      out.rgb[i * 3 + c] = static_cast<std::uint8_t>(std::clamp(std::lround(plane[i]), 0L, 255L));
  }
  return out;
}

}  // namespace

RgbImage flatten_lighting(const RgbImage& picture, double strength) {
  if (picture.empty()) return picture;
  try {
    const int w = picture.width, h = picture.height;
    const double s = static_cast<double>(LIGHT_SIDE) / std::max(w, h);
    QImage small = qimage_from_rgb(picture);
    // A 1024 x 768 picture is blurred at 512 x 384. One already within the limit keeps its size,
    // so the same sigma spans more of it.
    if (s < 1)
      small = resize_bicubic(small, QSize(std::max(1, static_cast<int>(w * s)),
                                          std::max(1, static_cast<int>(h * s))));
    const RgbImage blurred = blur(rgb_from_qimage(small), LIGHT_SIGMA);
    const RgbImage light = rgb_from_qimage(resize_bicubic(qimage_from_rgb(blurred), QSize(w, h)));
    // The loop below indexes the light with the picture's own offsets, so both must have the same
    // size.
    if (light.width != w || light.height != h) return picture;
    strength = std::clamp(strength, 0.0, 1.0);
    RgbImage out(w, h);
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) {
      const double a = picture.rgb[i];
      // Value 100 under light 200 gives 127.5; at strength 0.75 the result is 25 + 95.625, stored
      // as 120.
      const double flat = std::clamp(a * 255.0 / std::max<double>(light.rgb[i], 1.0), 0.0, 255.0);
      out.rgb[i] = static_cast<std::uint8_t>(a * (1.0 - strength) + flat * strength);
    }
    return out;
  } catch (const std::exception&) {
    // Flattening only helps the service; an unflattened picture still works.
    return picture;
  }
}

std::optional<PreparedPicture> prep_image_file(const std::string& path, int longest_side,
                                               std::string& error) {
  std::string bytes;
  if (!core::read_file(path, bytes)) {
    error = "无法读取文件 " + path;
    return std::nullopt;
  }
  QByteArray data(bytes.data(), static_cast<int>(bytes.size()));
  // The buffer reads from `data` without copying it, so `data` must outlive the reader.
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);  // the orientation tag turns the picture upright
  const QImage image = reader.read();
  if (image.isNull()) {
    error = "无法识别的图片：" + reader.errorString().toStdString();
    return std::nullopt;
  }
  PreparedPicture out;
  out.picture = flatten_lighting(rgb_from_qimage(image));
  const int longer = std::max(out.picture.width, out.picture.height);
  if (longer > longest_side) {
    const double r = static_cast<double>(longest_side) / longer;
    // The lower limit of 1 matters for narrow strips: 4096 x 2 with a limit of 1024 would
    // otherwise become 1024 x 0.
    out.picture = resize(out.picture, std::max(1, static_cast<int>(out.picture.width * r)),
                         std::max(1, static_cast<int>(out.picture.height * r)), Resample::Lanczos);
  }
  QByteArray jpeg;
  QBuffer sink(&jpeg);
  sink.open(QIODevice::WriteOnly);
  QImageWriter writer(&sink, "JPEG");
  writer.setQuality(90);
  if (!writer.write(qimage_from_rgb(out.picture))) {
    error = "无法编码 JPEG：" + writer.errorString().toStdString();
    return std::nullopt;
  }
  out.jpeg.assign(jpeg.constData(), static_cast<std::size_t>(jpeg.size()));
  return out;
}

}  // namespace tramelo::imaging
