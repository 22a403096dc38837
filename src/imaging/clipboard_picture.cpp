#include "imaging/clipboard_picture.h"

#include <QImage>
#include <QMimeData>
#include <QUrl>

#include "imaging/picture_files.h"

namespace tramelo::imaging {

namespace {
// Formats that carry a picture file's bytes: the MIME types of the X11 and
// Wayland clipboards and the registered "PNG" format of Windows.
bool carries_picture_bytes(const QString& format) {
  return format.startsWith("image/") || format.contains("value=\"PNG\"", Qt::CaseInsensitive);
}
}  // namespace

std::optional<RgbImage> clipboard_picture(const QMimeData* mime, std::string& error) {
  error.clear();
  if (!mime) return std::nullopt;
  std::string refusal;
  for (const QString& format : mime->formats()) {
    if (!carries_picture_bytes(format)) continue;
    const QByteArray bytes = mime->data(format);
    if (bytes.isEmpty()) continue;
    std::string why;
    if (auto picture = decode_picture(bytes.toStdString(), why)) return picture;
    if (refusal.empty()) refusal = why;
  }
  // Without the bytes the picture has been decoded already (a copy within
  // this program, the Windows bitmap formats): at least it is not copied
  // again when over the bound.
  if (refusal.empty() && mime->hasImage()) {
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (!image.isNull()) {
      if (auto too_large = picture_too_large(image.width(), image.height(), image.depth() / 8)) {
        error = *too_large;
        return std::nullopt;
      }
      return rgb_from_qimage(image);
    }
  }
  if (mime->hasUrls()) {
    for (const QUrl& url : mime->urls()) {
      if (!url.isLocalFile() || !has_picture_extension(url.toLocalFile().toStdString())) continue;
      std::string why;
      if (auto picture = load_picture(url.toLocalFile().toStdString(), why)) return picture;
      // Files that fail are skipped, but said if nothing opens.
      if (refusal.empty()) refusal = url.fileName().toStdString() + "：" + why;
    }
  }
  error = refusal;
  return std::nullopt;
}

}  // namespace tramelo::imaging
