#include "imaging/picture_files.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/config/fs_util.h"
#include "imaging/indexed_bmp.h"

namespace tramelo::imaging {

namespace {
std::string lower_extension(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}
}  // namespace

const std::vector<std::string>& picture_extensions() {
  static const std::vector<std::string> list = {".png", ".jpg", ".jpeg", ".bmp",
                                                ".webp", ".gif", ".tif", ".tiff"};
  return list;
}

bool has_picture_extension(const std::string& path) {
  const auto& list = picture_extensions();
  return std::find(list.begin(), list.end(), lower_extension(path)) != list.end();
}

std::optional<std::string> picture_too_large(std::int64_t width, std::int64_t height,
                                             int decoded_bytes_per_pixel) {
  const std::int64_t pixels = width * height;
  const std::int64_t bytes = pixels * (std::max(decoded_bytes_per_pixel, 1) + 3);
  if (pixels <= MAX_PICTURE_PIXELS && bytes <= MAX_PICTURE_BYTES) return std::nullopt;
  char megapixels[32];
  std::snprintf(megapixels, sizeof megapixels, "%.1f", static_cast<double>(pixels) / 1e6);
  return "图片太大：" + std::to_string(width) + " × " + std::to_string(height) + " 像素（" + megapixels +
         " 百万像素，约需内存 " + std::to_string((bytes + (1 << 20) - 1) >> 20) +
         " MB），最大可打开 100 百万像素、内存 1024 MB 以内的图片";
}

std::optional<RgbImage> decode_picture(const std::string& bytes, std::string& error) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);  // the orientation tag turns a photo upright
  reader.setDecideFormatFromContent(true);
  // The header's size, before anything is decoded: a small file may hold a
  // picture of gigabytes. Formats that cannot tell are checked once decoded.
  const QSize size = reader.size();
  if (size.isValid()) {
    const QImage::Format format = reader.imageFormat();
    const int depth = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    if (auto refused = picture_too_large(size.width(), size.height(), std::max(depth, 32) / 8)) {
      error = *refused;
      return std::nullopt;
    }
  }
  const QImage image = reader.read();  // the first frame of a multi-frame file
  if (image.isNull()) {
    error = reader.errorString().toStdString();
    return std::nullopt;
  }
  if (auto refused = picture_too_large(image.width(), image.height(), image.depth() / 8)) {
    error = *refused;
    return std::nullopt;
  }
  return rgb_from_qimage(image);
}

std::optional<RgbImage> load_picture(const std::string& path, std::string& error) {
  std::string bytes;
  if (!core::read_file(path, bytes)) {
    error = "无法读取文件 " + path;
    return std::nullopt;
  }
  return decode_picture(bytes, error);
}

std::optional<SavedPicture> save_picture(const RgbImage& image, const std::string& path,
                                         std::string& error) {
  if (image.empty()) {
    error = "图片为空";
    return std::nullopt;
  }
  const std::string ext = lower_extension(path);
  SavedPicture saved{image.width, image.height, 0};
  if (ext == ".bmp") {
    const IndexedImage indexed = quantize_to_indexed(image);
    if (!export_indexed_bmp(indexed, path, error)) return std::nullopt;
    saved.colors = static_cast<int>(indexed.palette.size());
    return saved;
  }
  const char* format = ext == ".png" ? "PNG" : (ext == ".jpg" || ext == ".jpeg") ? "JPEG" : nullptr;
  if (!format) {
    error = "不支持的文件类型：" + (ext.empty() ? path : ext);
    return std::nullopt;
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (ext != ".png") writer.setQuality(75);
  if (!writer.write(qimage_from_rgb(image))) {
    error = writer.errorString().toStdString();
    return std::nullopt;
  }
  if (!core::atomic_write_file(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), error))
    return std::nullopt;
  saved.colors = static_cast<int>(distinct_colours(image));
  return saved;
}

}  // namespace tramelo::imaging
