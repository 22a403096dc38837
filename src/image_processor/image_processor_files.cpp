// Opening, saving and the system clipboard.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>

#include "dialogs/message_box.h"
#include "image_processor/image_processor.h"
#include "image_processor/proc_canvas.h"
#include "imaging/clipboard_picture.h"
#include "imaging/picture_files.h"

namespace tramelo::image_processor {

// An empty path means the dialog was cancelled, and the current picture stays.
void ImageProcessor::_open() {
  const QString path = dialogs::FileDialog::get_open_file_name(
      this, "打开图片", QString::fromStdString(imaging::picture_open_filter()));
  if (path.isEmpty()) return;
  _open_path(QDir::toNativeSeparators(path));
}

// Loads the file into a local picture first, so a failed read or a refused question leaves the
// document untouched. Separators are converted back here, so callers may pass native paths. True
// means the picture was replaced, even when its data was incomplete.
bool ImageProcessor::_open_path(const QString& path) {
  std::string error;
  bool truncated = false;
  auto picture = imaging::load_picture(QDir::fromNativeSeparators(path).toStdString(), error, &truncated);
  if (!picture) {
    dialogs::MessageBox::warning(
        this, "错误", QString("打开失败：%1：%2").arg(QFileInfo(path).fileName(), QString::fromStdString(error)));
    return false;
  }
  // Asked once the file is known to open: a file that fails never costs
  // the user a question.
  if (!confirm_close()) return false;
  _load_image(std::move(*picture));
  const QString name = QFileInfo(path).fileName();
  // Truncated data still counts as opened. The hint is set before the warning, so it already
  // stands in the window while the message is open.
  if (truncated) {
    _set_hint(QString("已载入：%1（图片数据不完整）").arg(name));
    dialogs::MessageBox::warning(this, "提示",
                                 QString("图片数据不完整：%1\n已打开读到的部分，缺失的部分不是原图的内容。").arg(name));
  } else {
    _set_hint(QString("已载入：%1").arg(name));
  }
  return true;
}

bool ImageProcessor::confirm_close() {
  // A stroke still held is part of the picture the question is about.
  tool_as<BrushTool>(ToolKind::Brush).finish_stroke();
  if (!document_.has_image() || !document_.modified()) return true;
  // An empty `discard_accepted_` equals no state, so the first question is asked. If 不保存 was
  // chosen at state 7, a later call at state 7 passes silently, while one at state 8 asks again.
  if (discard_accepted_ == document_.model().state()) return true;
  // The question names this window's picture: show it, even from the tray.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  switch (dialogs::MessageBox::ask_save(this, "提示", "图片已修改，是否保存？")) {
    case QMessageBox::Save:
      // A cancelled file dialog or a failed write answers false here, which also calls off the
      // caller's action.
      return save_with_dialog();
    case QMessageBox::Discard:
      discard_accepted_ = document_.model().state();
      return true;
    // Any other answer counts as 取消.
    default:
      return false;
  }
}

void ImageProcessor::_save() {
  if (!document_.model().has_image()) {
    dialogs::MessageBox::information(this, "提示", "请先打开或导入图片");
    return;
  }
  save_with_dialog();
}

// The chosen filter is not passed on, so `save_picture` has only the path to tell the format from.
bool ImageProcessor::save_with_dialog() {
  const QString chosen =
      dialogs::FileDialog::get_save_file_name(this, "保存图片", "花型.bmp", "BMP (*.bmp);;PNG (*.png);;JPEG (*.jpg)");
  if (chosen.isEmpty()) return false;
  const QString path = QDir::toNativeSeparators(chosen);
  std::string error;
  if (!imaging::save_picture(document_.model().image(), QDir::fromNativeSeparators(path).toStdString(), error)) {
    dialogs::MessageBox::warning(
        this, "错误", QString("保存失败：%1：%2").arg(QFileInfo(path).fileName(), QString::fromStdString(error)));
    return false;
  }
  // Reached only after a successful write, so a failed save leaves the picture modified and
  // `confirm_close` keeps asking.
  document_.mark_saved();
  dialogs::MessageBox::information(this, "完成", QString("已保存：%1").arg(QFileInfo(path).fileName()));
  return true;
}

void ImageProcessor::_copy_clipboard() {
  if (!document_.model().has_image()) return;
  const auto& img = document_.model().image();
  if (const auto& selection = document_.selection()) {
    // Copied by value, so the size in the hint doesn't depend on what the calls below do to the
    // selection. Right edges are exclusive: x0 = 10 and x1 = 42 give a width of 32.
    const Selection s = *selection;
    imaging::RgbImage part = document_.selected_pixels();
    // The clipboard must get its image before `part` is moved into the document's internal copy.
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
  std::string error;
  auto picture = imaging::clipboard_picture(QApplication::clipboard()->mimeData(), error);
  // No picture with an error text is a failed read and gets a warning; no picture without one just
  // means nothing usable was there, and gets a hint.
  if (!picture && !error.empty()) {
    dialogs::MessageBox::warning(this, "错误", QString("粘贴失败：%1").arg(QString::fromStdString(error)));
    return;
  }
  if (!picture || picture->empty()) {
    _set_hint("剪贴板中没有可用图片");
    return;
  }
  // Read now, because the picture is moved away before the hint needs its size.
  const int w = picture->width, h = picture->height;
  // Over an existing picture the paste is one undo step, so the old picture can be brought back
  // and no save question is needed.
  if (!document_.has_image())
    _load_image(std::move(*picture));  // nothing to lose: no picture yet
  else
    document_.mutate(std::move(*picture));
  _set_hint(QString("已粘贴图片 (%1×%2)").arg(w).arg(h));
}

}  // namespace tramelo::image_processor
