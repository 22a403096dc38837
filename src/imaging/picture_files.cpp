#include "imaging/picture_files.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cctype>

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

std::optional<RgbImage> decode_picture(const std::string& bytes, std::string& error) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(false);
  reader.setDecideFormatFromContent(true);
  const QImage image = reader.read();  // the first frame of a multi-frame file
  if (image.isNull()) {
    error = reader.errorString().toStdString();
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
