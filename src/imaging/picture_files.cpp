#include "imaging/picture_files.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "core/config/fs_util.h"
#include "imaging/indexed_bmp.h"
#include "imaging/picture_probe.h"
#include "platform/text.h"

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

std::vector<std::string> picture_extensions() {
  // The editor's formats, each offered only when this Qt can read it: the
  // Windows build may lack the WebP and TIFF plugins that a Linux Qt has.
  static const std::pair<const char*, const char*> all[] = {
      {".png", "png"}, {".jpg", "jpeg"}, {".jpeg", "jpeg"}, {".bmp", "bmp"},
      {".gif", "gif"}, {".webp", "webp"}, {".tif", "tiff"}, {".tiff", "tiff"}};
  const QList<QByteArray> readable = QImageReader::supportedImageFormats();
  std::vector<std::string> list;
  for (const auto& [extension, format] : all)
    if (readable.contains(format)) list.emplace_back(extension);
  return list;
}

std::string picture_open_filter() {
  std::string patterns;
  for (const auto& extension : picture_extensions())
    patterns += (patterns.empty() ? "*" : " *") + extension;
  return "图片 (" + patterns + ")";
}

bool has_picture_extension(const std::string& path) {
  const auto list = picture_extensions();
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

namespace {

// Formats whose decoded size is known before decoding: the header's size as
// Qt reports it, or `declared_size` where that says more. Anything else
// (icon bundles, vector drawings, animations of many pictures) could decode
// to any size and is not read.
bool readable_format(const QByteArray& format) {
  static const char* const formats[] = {"png", "jpeg", "jpg", "bmp",  "gif", "webp", "tiff", "tif", "ico",
                                        "cur", "pbm",  "pgm", "ppm", "xbm", "xpm",  "tga",  "wbmp"};
  return std::any_of(std::begin(formats), std::end(formats), [&](const char* f) { return format == f; });
}

std::string reader_error_text(QImageReader::ImageReaderError error) {
  switch (error) {
    case QImageReader::UnsupportedFormatError: return "不是图片文件，或是不支持的图片格式";
    case QImageReader::InvalidDataError: return "图片数据有误，无法解码";
    case QImageReader::DeviceError: return "读取图片数据失败";
    default: return "无法解码图片";
  }
}

// Why `path` cannot be read, in the user's words.
std::string unreadable_text(const std::string& path) {
  std::error_code ec;
  const auto p = platform::u8path(path);
  if (!std::filesystem::exists(p, ec)) return "文件不存在";
  if (std::filesystem::is_directory(p, ec)) return "这是一个文件夹，不是图片文件";
  return "无法读取文件（没有权限或文件正被占用）";
}

namespace fs = std::filesystem;

bool read_only(const fs::path& p) {
  std::error_code ec;
  const auto status = fs::status(p, ec);
  return !ec && fs::is_regular_file(status) &&
         (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

bool mentions(const std::string& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return text.find(w) != std::string::npos; });
}

// Why writing `path` failed, in the user's words: the state of the target
// and its folder first, then the system's report (`raw`, from the
// temporary file beside the target) sorted into a cause.
std::string write_failure(const std::string& path, const std::string& raw) {
  std::error_code ec;
  const fs::path target = platform::u8path(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string cause;
  if (!fs::is_directory(folder, ec)) cause = "文件夹不存在";
  else if (fs::is_directory(target, ec)) cause = "已有同名的文件夹";
  else if (read_only(target)) cause = "文件是只读的，未覆盖";
  else if (mentions(raw, {"Read-only file system", "read-only file system"})) cause = "所在的磁盘是只读的";
  else if (mentions(raw, {"No space", "no space", "disk full", "空间不足"})) cause = "磁盘空间不足";
  else if (mentions(raw, {"Permission denied", "ccess is denied", "ccess denied", "拒绝访问"}))
    cause = "没有写入这个文件夹的权限";
  else if (mentions(raw, {"sharing violation", "being used", "占用"})) cause = "文件正被其他程序占用";
  else cause = "写入失败";
  return cause;
}

}  // namespace

std::optional<RgbImage> decode_picture(const std::string& bytes, std::string& error, bool* truncated) {
  if (truncated) *truncated = false;
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);  // the orientation tag turns a photo upright
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format().toLower();
  if (format.isEmpty()) {
    error = "不是图片文件，或是不支持的图片格式";
    return std::nullopt;
  }
  if (!readable_format(format)) {
    error = "不支持的图片格式（" + format.toStdString() + "）";
    return std::nullopt;
  }
  // The size that will be decoded, before anything is: a small file may
  // hold a picture of gigabytes. The header's own word is taken where it
  // says more than Qt's reader (a GIF's screen, an icon's embedded PNG).
  std::int64_t width = -1, height = -1;
  const QSize size = reader.size();
  if (size.isValid()) width = size.width(), height = size.height();
  if (const auto declared = declared_size(bytes)) {
    width = std::max(width, declared->width);
    height = std::max(height, declared->height);
  }
  if (width >= 0 && height >= 0) {
    const QImage::Format f = reader.imageFormat();
    const int depth = f == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(f).bitsPerPixel();
    if (auto refused = picture_too_large(width, height, std::max(depth, 32) / 8)) {
      error = *refused;
      return std::nullopt;
    }
  }
  const bool cut = looks_truncated(bytes);
  const QImage image = reader.read();  // the first frame of a multi-frame file
  if (image.isNull()) {
    error = cut ? "图片数据不完整，无法打开" : reader_error_text(reader.error());
    return std::nullopt;
  }
  if (auto refused = picture_too_large(image.width(), image.height(), image.depth() / 8)) {
    error = *refused;
    return std::nullopt;
  }
  if (truncated) *truncated = cut;
  return rgb_from_qimage(image);
}

std::optional<RgbImage> load_picture(const std::string& path, std::string& error, bool* truncated) {
  std::string bytes;
  std::error_code ec;
  if (std::filesystem::is_directory(platform::u8path(path), ec) || !core::read_file(path, bytes)) {
    error = unreadable_text(path);
    return std::nullopt;
  }
  return decode_picture(bytes, error, truncated);
}

std::optional<SavedPicture> save_picture(const RgbImage& image, const std::string& path,
                                         std::string& error) {
  if (image.empty()) {
    error = "图片为空";
    return std::nullopt;
  }
  const std::string ext = lower_extension(path);
  const char* format = ext == ".png" ? "PNG" : (ext == ".jpg" || ext == ".jpeg") ? "JPEG" : nullptr;
  if (ext != ".bmp" && !format) {
    error = "不支持的文件类型：" + (ext.empty() ? path : ext);
    return std::nullopt;
  }
  // A read-only file is the user's "do not change": it is refused here on
  // every system, though a rename over it would succeed on some.
  std::error_code ec;
  const fs::path target = platform::u8path(path);
  if (fs::is_directory(target, ec) || read_only(target)) {
    error = write_failure(path, {});
    return std::nullopt;
  }
  SavedPicture saved{image.width, image.height, 0};
  if (ext == ".bmp") {
    const IndexedImage indexed = quantize_to_indexed(image);
    std::string raw;
    if (!export_indexed_bmp(indexed, path, raw)) {
      error = raw.rfind("内部错误", 0) == 0 ? raw : write_failure(path, raw);
      return std::nullopt;
    }
    saved.colors = static_cast<int>(indexed.palette.size());
    return saved;
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (ext != ".png") writer.setQuality(75);
  if (!writer.write(qimage_from_rgb(image))) {
    error = "编码图片失败";
    return std::nullopt;
  }
  std::string raw;
  if (!core::atomic_write_file(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), raw)) {
    error = write_failure(path, raw);
    return std::nullopt;
  }
  saved.colors = static_cast<int>(distinct_colours(image));
  return saved;
}

}  // namespace tramelo::imaging
