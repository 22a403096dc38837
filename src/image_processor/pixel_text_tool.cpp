// The text tool "文字输入": its dialog, rendering the text as pixel blocks in
// the current colour, and placing copies of it with the mouse.
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "image_processor/image_processor.h"
#include "image_processor/proc_canvas.h"

namespace tramelo::image_processor {

namespace {
// The family the dialog starts on: a common Chinese sans-serif when installed.
int preferred_family(const QStringList& families) {
  // The order of this list decides, not the order of the installed fonts: the first name found
  // wins. With none of them installed the result is 0, the first family in the list.
  for (const char* name : {"微软雅黑", "Microsoft YaHei", "黑体", "SimHei", "WenQuanYi Micro Hei"}) {
    const int i = families.indexOf(name);
    if (i >= 0) return i;
  }
  return 0;
}
}  // namespace

// The sources are looked up on the first call and kept in font_sources_; both the dialog's family
// list and the rendering read that one result.
const imaging::FontSources& ImageProcessor::font_sources() {
  // Listing the installed fonts reads the registry (or fontconfig) once.
  if (!font_sources_) font_sources_ = imaging::font_sources_from_platform();
  return *font_sources_;
}

// exec() blocks until the dialog closes, so the fields are read straight after it, while the
// dialog still owns them; deleteLater() frees them afterwards.
void ImageProcessor::_tool_text() {
  if (!_need_img()) return;
  QDialog* dialog = _op_dialog(this, "文字输入");
  auto* form = new QFormLayout;
  auto* text = new QPlainTextEdit(dialog);
  text->setFixedHeight(90);
  text->setPlaceholderText("输入要粘贴的文字…");
  form->addRow("文字内容", text);
  auto* family = new QComboBox(dialog);
  family->setMinimumWidth(150);
  QStringList families;
  for (const std::string& f : imaging::installed_font_families(font_sources()))
    families << QString::fromStdString(f);
  family->addItems(families);
  family->setCurrentIndex(preferred_family(families));
  form->addRow("字体", family);
  auto* style = new QComboBox(dialog);
  style->addItems({"常规", "粗体", "斜体", "粗斜体"});
  form->addRow("字型", style);
  auto* size = new QSpinBox(dialog);
  size->setRange(8, 200);
  size->setValue(24);
  form->addRow("大小", size);
  qobject_cast<QVBoxLayout*>(dialog->layout())->addLayout(form);
  _op_dialog_buttons(dialog);
  if (dialog->exec() == QDialog::Accepted)
    _text_dialog_ok(text->toPlainText(), family->currentText(), style->currentIndex(), size->value());
  dialog->deleteLater();
  // Cancelled or blank input leaves mode_ as it was, so this falls back to panning unless text
  // mode was already on before the dialog opened.
  if (mode_ != "text") _tool_pan();
}

// Trimming serves only the blank check: the untrimmed text is rendered, so leading spaces and line
// breaks reach the renderer.
void ImageProcessor::_text_dialog_ok(const QString& text, const QString& family, int style, int size) {
  if (text.trimmed().isEmpty()) {
    _set_hint("文字内容为空");
    return;
  }
  canvas_->set_pixel_text(_render_pixel_text(text, size, current_colour_, family, style));
  mode_ = "text";
  _activate_tool("text");
  canvas_->setCursor(Qt::CrossCursor);
  _set_hint("文字模式：文字跟随鼠标，单击放置（右键取消）");
}

// style is the index in the dialog's style list, 0 to 3, so the order of that list must match what
// the renderer expects.
imaging::PixelText ImageProcessor::_render_pixel_text(const QString& text, int size,
                                                      const std::array<std::uint8_t, 3>& colour,
                                                      const QString& family, int style) {
  return imaging::render_pixel_text(text.toStdString(), size, colour, family.toStdString(), style,
                                    font_sources());
}

void ImageProcessor::_place_pixel_text(int x, int y) {
  const auto& text = canvas_->pixel_text();
  if (!text || text->width() == 0) return;
  const auto& img = model_.image();
  const imaging::Point at = imaging::text_position(x, y, text->width(), text->height(), img.width, img.height);
  // The text is drawn into a copy of the picture, and the model gets the result only through
  // _mutate, never by a write to img.
  imaging::RgbImage copy = img;
  imaging::composite_text(copy, *text, at.x, at.y);
  _mutate(std::move(copy));
}

}  // namespace tramelo::image_processor
