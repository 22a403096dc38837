// The text tool "文字输入": its dialog, rendering the text as pixel blocks in
// the current colour, and placing copies of it with the mouse.
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "image_processor/image_document.h"
#include "image_processor/operations.h"
#include "image_processor/proc_canvas.h"
#include "image_processor/tool.h"

namespace tramelo::image_processor {

namespace {
// The family the dialog starts on: a common Chinese sans-serif when installed.
int preferred_family(const QStringList& families) {
  // Names are tried in this order, Chinese and English ones alike, since a system may list a font
  // under either. Without a match the first installed family is preselected.
  for (const char* name : {"微软雅黑", "Microsoft YaHei", "黑体", "SimHei", "WenQuanYi Micro Hei"}) {
    const int i = families.indexOf(name);
    if (i >= 0) return i;
  }
  return 0;
}
}  // namespace

const imaging::FontSources& TextTool::font_sources() {
  // Listing the installed fonts reads the registry (or fontconfig) once.
  if (!font_sources_) font_sources_ = imaging::font_sources_from_platform();
  // The reference points into the tool's own member, so it lasts only as long as the tool.
  return *font_sources_;
}

// Runs the dialog modally and hands its values to dialog_ok, which alone enters text mode.
void TextTool::start() {
  QDialog* dialog = op_dialog(host_.dialog_parent(), "文字输入");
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
  op_dialog_buttons(dialog);
  if (dialog->exec() == QDialog::Accepted)
    dialog_ok(text->toPlainText(), family->currentText(), style->currentIndex(), size->value());
  dialog->deleteLater();
  // The mode is Text here if dialog_ok got as far as enter() or the tool was already active; in
  // the other cases panning takes over, so no mode is left without text to place.
  if (host_.mode() != ToolKind::Text) host_.start_tool(ToolKind::Pan);
}

void TextTool::dialog_ok(const QString& text, const QString& family, int style, int size) {
  if (text.trimmed().isEmpty()) {
    hint("文字内容为空");
    return;
  }
  // The colour is fixed at this moment: a later change of the current colour does not recolour
  // text already rendered.
  set_pixel_text(imaging::render_pixel_text(text.toStdString(), size, document().current_colour(),
                                            family.toStdString(), style, font_sources()));
  enter();
  const QString mode_hint = "文字模式：文字跟随鼠标，单击放置（右键取消）";
  // The renderer reports when it had to use another family; the hint then names both the wanted
  // and the used one, ahead of the usual instructions.
  if (text_ && text_->fallback)
    hint(QString("未找到字体「%1」，已改用「%2」。%3")
             .arg(family, QString::fromStdString(text_->font_family), mode_hint));
  else
    hint(mode_hint);
}

// Replaces the text together with its preview image, so the two cannot disagree; nullopt clears
// both. Only pixels set in the mask get the colour, and the rest stay transparent so the picture
// shows through.
void TextTool::set_pixel_text(std::optional<imaging::PixelText> text) {
  text_ = std::move(text);
  image_ = QImage();
  preview_ = false;  // shown again once the mouse moves
  if (text_) {
    const auto& t = *text_;
    // At least 1 x 1, because a QImage with a zero side is null and cannot be filled or written.
    image_ = QImage(std::max(1, t.width()), std::max(1, t.height()), QImage::Format_ARGB32);
    image_.fill(Qt::transparent);
    for (int y = 0; y < t.height(); ++y)
      for (int x = 0; x < t.width(); ++x)
        if (t.mask.at(x, y)) image_.setPixel(x, y, qRgb(t.colour[0], t.colour[1], t.colour[2]));
  }
  canvas().update();
}

void TextTool::press(QPoint p) {
  // Text can be present and yet have no width, for instance when nothing was drawn; such a click
  // places nothing.
  if (!text_ || text_->width() == 0) return;
  document().place_text(*text_, p.x(), p.y());
}

void TextTool::move(QPoint p, Qt::MouseButtons) {
  if (!text_) return;
  pos_ = p;
  preview_ = true;
  canvas().update();
}

void TextTool::paint_overlay(QPainter& painter, double zoom) const {
  if (!preview_ || !text_ || image_.isNull()) return;
  // The pointer marks the bottom left of the text: at (50, 60), text 24 pixels high is previewed
  // from y 36.
  paint_copy(painter, image_, QPoint(pos_.x(), pos_.y() - text_->height()), zoom, 0.75, false);
}

// Clears the text only while its preview is showing; otherwise it changes nothing and returns
// false.
bool TextTool::cancel() {
  if (!preview_) return false;
  set_pixel_text(std::nullopt);
  return true;
}

// Hides the preview but keeps the text and image, so the next move over the canvas brings it back.
void TextTool::leave() {
  if (!preview_) return;
  preview_ = false;
  canvas().update();
}

}  // namespace tramelo::image_processor
