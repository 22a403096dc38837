// Opening, saving and the system clipboard.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>

#include "dialogs/message_box.h"
#include "image_processor/image_processor.h"
#include "image_processor/proc_canvas.h"
#include "imaging/picture_files.h"

namespace tramelo::image_processor {

void ImageProcessor::_open() {
  const QString path = dialogs::FileDialog::get_open_file_name(
      this, "打开图片", QString::fromStdString(imaging::picture_open_filter()));
  if (path.isEmpty()) return;
  _open_path(QDir::toNativeSeparators(path));
}

bool ImageProcessor::_open_path(const QString& path) {
  std::string error;
  auto picture = imaging::load_picture(QDir::fromNativeSeparators(path).toStdString(), error);
  if (!picture) {
    dialogs::MessageBox::warning(this, "错误", QString("打开失败：%1").arg(QString::fromStdString(error)));
    return false;
  }
  _load_image(std::move(*picture));
  _set_hint(QString("已载入：%1").arg(QFileInfo(path).fileName()));
  return true;
}

void ImageProcessor::_save() {
  if (!document_.model().has_image()) {
    dialogs::MessageBox::information(this, "提示", "请先打开或导入图片");
    return;
  }
  const QString chosen =
      dialogs::FileDialog::get_save_file_name(this, "保存图片", "花型.bmp", "BMP (*.bmp);;PNG (*.png);;JPEG (*.jpg)");
  if (chosen.isEmpty()) return;
  const QString path = QDir::toNativeSeparators(chosen);
  std::string error;
  if (imaging::save_picture(document_.model().image(), QDir::fromNativeSeparators(path).toStdString(), error)) {
    dialogs::MessageBox::information(this, "完成", QString("已保存：%1").arg(QFileInfo(path).fileName()));
  } else {
    dialogs::MessageBox::warning(this, "错误", QString("保存失败：%1").arg(QString::fromStdString(error)));
  }
}

void ImageProcessor::_copy_clipboard() {
  if (!document_.model().has_image()) return;
  const auto& img = document_.model().image();
  if (const auto& selection = document_.selection()) {
    const Selection s = *selection;
    imaging::RgbImage part = document_.selected_pixels();
    QApplication::clipboard()->setImage(imaging::qimage_from_rgb(part));
    document_.set_internal_copy(std::move(part));
    tool_as<SelectTool>(ToolKind::Select).end_floating_copy();
    _set_hint(QString("已复制选区 %1×%2，Ctrl+V 粘贴").arg(s.x1 - s.x0).arg(s.y1 - s.y0));
  } else {
    QApplication::clipboard()->setImage(imaging::qimage_from_rgb(img));
    _set_hint("已复制当前图片到剪贴板");
  }
}

void ImageProcessor::_paste_clipboard() {
  // The floating paste of the selection tool comes first when it has a copy.
  if (mode_ == ToolKind::Select && document_.has_internal_copy()) {
    tool_as<SelectTool>(ToolKind::Select).paste_begin();
    return;
  }
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  std::optional<imaging::RgbImage> picture;
  if (mime && mime->hasImage()) {
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (!image.isNull()) picture = imaging::rgb_from_qimage(image);
  }
  if (!picture && mime && mime->hasUrls()) {
    for (const QUrl& url : mime->urls()) {
      if (!url.isLocalFile() || !imaging::has_picture_extension(url.toLocalFile().toStdString()))
        continue;
      std::string error;
      picture = imaging::load_picture(url.toLocalFile().toStdString(), error);
      if (picture) break;  // files that fail to decode are skipped
    }
  }
  if (!picture || picture->empty()) {
    _set_hint("剪贴板中没有可用图片");
    return;
  }
  const int w = picture->width, h = picture->height;
  if (!document_.has_image())
    _load_image(std::move(*picture));
  else
    document_.mutate(std::move(*picture));
  _set_hint(QString("已粘贴图片 (%1×%2)").arg(w).arg(h));
}

}  // namespace tramelo::image_processor
