// The image model's operations, tool activation, colours and the status bar.
#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "image_processor/editor_prompts.h"
#include "image_processor/image_processor.h"
#include "image_processor/palette_bar.h"
#include "image_processor/proc_canvas.h"
#include "imaging/fixed_palette.h"
#include "platform/large_pages.h"

namespace tramelo::image_processor {

// Converts and passes on to the overload below, which holds the loading steps.
void ImageProcessor::_load_image(const QImage& picture) { _load_image(imaging::rgb_from_qimage(picture)); }

// Replaces the picture and starts afresh with the pan tool. An empty picture returns before
// anything is touched, so a failed import leaves the present picture, selection and tool as they
// are. With no area given, _after_edit drops the whole display cache, which is needed as the size
// may differ.
void ImageProcessor::_load_image(imaging::RgbImage picture) {
  if (picture.empty()) return;
  model_.load(std::move(picture));
  _clear_selection();
  _after_edit();
  // The previous picture and its history are gone: on a big picture that is
  // hundreds of megabytes of small tiles the allocator would keep.
  platform::release_free_memory();
  _tool_pan();
  // The fit runs from the event loop after this method has returned. Passing this as context
  // cancels it if the widget is destroyed within the 60 ms.
  QTimer::singleShot(60, this, &ImageProcessor::_fit);
}

// The common commit for edits that yield a whole new picture. Callers build the result in a
// separate image and move it in, so an edit that fails earlier leaves the model alone. The commit
// also clears the selection and the copied pixels; a caller that wants to go on with them must
// save them first, as _sel_place does.
void ImageProcessor::_mutate(imaging::RgbImage picture) {
  model_.mutate(std::move(picture));
  smooth_ = false;
  _clear_selection();
  _after_edit();
}

// Records an undo step without a new picture, so the selection and the display stay untouched.
// Only the two history buttons need to follow.
void ImageProcessor::_push_undo() {
  model_.push_undo();
  undo_btn_->setEnabled(model_.undo_count() > 0);
  redo_btn_->setEnabled(model_.redo_count() > 0);
}

// The counterpart of _mutate for an edit confined to a known area. The rectangle must cover every
// altered pixel, since the display outside it is not converted again and would show old content.
void ImageProcessor::_commit_area(const imaging::Rect& changed) {
  model_.commit_area(changed);
  smooth_ = false;
  _clear_selection();
  _after_edit(changed);
}

// Does nothing when there is no step to take back. The selection goes because undoing a crop or a
// resize changes the picture size, and old coordinates could then lie outside it. last_change is
// read after the undo, so that it describes this step.
void ImageProcessor::_do_undo() {
  if (!model_.undo()) return;
  _clear_selection();
  _after_edit(model_.last_change());
}

void ImageProcessor::_do_redo() {
  if (!model_.redo()) return;
  _clear_selection();
  _after_edit(model_.last_change());
}

// The shared tail of loading, committing, undo and redo: it brings the canvas, palette, history
// buttons and status bar in line with the model. Call it after the model has changed, since it
// reads everything from there. Passing no area is correct for any edit, just slower.
void ImageProcessor::_after_edit(std::optional<imaging::Rect> changed) {
  // Only the changed area of the display is converted again when it is
  // known; on a big picture a whole rebuild per brush stroke or undo would
  // freeze the window.
  if (changed)
    canvas_->update_display(*changed);
  else
    canvas_->drop_display_cache();
  canvas_->refresh();
  // The palette is built with the first picture. Until then _type_digit and _select_palette_index
  // return early.
  if (model_.has_image()) {
    palette_bar_->ensure_built();
    palette_bar_->show_current(current_colour_, current_index_);
  }
  undo_btn_->setEnabled(model_.undo_count() > 0);
  redo_btn_->setEnabled(model_.redo_count() > 0);
  update_size_labels();
  // The colour last shown for the pixel under the mouse may no longer hold after the edit.
  _reset_pixel_labels();
  canvas_->update();
}

// Puts a picture on show by overwriting the model's image directly. No undo step is recorded and
// the size labels stay, so whoever previews must keep the old picture and later put it back or
// commit.
void ImageProcessor::_show_preview(imaging::RgbImage picture) {
  model_.image_for_preview() = std::move(picture);
  canvas_->drop_display_cache();
  canvas_->update();
  _reset_pixel_labels();
}

// Drops the rectangle and the copied pixels together, then tells the canvas. Afterwards
// _sel_paste_begin finds nothing to paste until a new copy is made.
void ImageProcessor::_clear_selection() {
  selection_.reset();
  internal_copy_.reset();
  canvas_->set_selection_stage(SelectionStage::None);
  canvas_->end_floating_copy();
}

void ImageProcessor::_set_hint(const QString& text) { hint_->setText(text); }
QString ImageProcessor::hint() const { return hint_->text(); }

// Builds the empty frame for a tool dialog; the parent owns it. The vertical layout is part of the
// contract: column and _op_dialog_buttons look it up by cast. Callers set WA_DeleteOnClose
// themselves, otherwise closed dialogs would pile up under the parent.
QDialog* ImageProcessor::_op_dialog(QWidget* window, const QString& title) {
  auto* dialog = new QDialog(window ? window : this);
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(14, 12, 14, 12);
  col->setSpacing(8);
  return dialog;
}

// Appends the confirm and cancel row at the bottom of the column, so call it after the other rows
// have been added. The buttons merely accept or reject; the work hangs on the dialog's accepted
// signal.
void ImageProcessor::_op_dialog_buttons(QDialog* dialog) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* ok = new QPushButton("✔ 确定", dialog);
  ok->setStyleSheet("font-weight: bold; color: #16A34A;");
  auto* cancel = new QPushButton("✘ 取消", dialog);
  cancel->setStyleSheet("font-weight: bold; color: #DC2626;");
  connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  row->addWidget(ok);
  row->addWidget(cancel);
  if (auto* col = qobject_cast<QVBoxLayout*>(dialog->layout())) col->addLayout(row);
}

// Guard for actions that need a picture; on false the caller must return at once. It also takes
// back the highlight and option page that _toggle_tool had set just before, but leaves mode_ as it
// was.
bool ImageProcessor::_need_img() {
  if (model_.has_image()) return true;
  _deactivate_tool();
  EditorPrompts::information(this, "提示", "请先打开或导入图片");
  return false;
}

// Pressing the active tool again leaves it. Both names must match: after _need_img has refused,
// active_tool_ is empty while mode_ may still hold the name, and the press must then start the
// tool rather than end it. The tool's own start method activates once more, which repeats the same
// state.
void ImageProcessor::_toggle_tool(const QString& name) {
  if (active_tool_ == name && mode_ == name) {
    _deactivate_tool();
    mode_.clear();
    canvas_->setCursor(Qt::OpenHandCursor);
    _set_hint({});
    return;
  }
  _activate_tool(name);
  _start_tool(name);
}

// Sets highlight, option page and title to match the tool, without touching mode_ or the cursor.
// Leaving the selection tool ends the floating copy but keeps selection_, so the fill tool can
// still be limited to it and returning to the selection tool shows it again.
void ImageProcessor::_activate_tool(const QString& name) {
  active_tool_ = name;
  for (auto it = tool_buttons_.begin(); it != tool_buttons_.end(); ++it)
    if (it.value()->isCheckable()) it.value()->setChecked(it.key() == name);
  // A tool without a page of its own gets page 0, the same one _deactivate_tool shows.
  pages_->setCurrentIndex(page_of_tool_.value(name, 0));
  if (auto* b = tool_buttons_.value(name)) tool_name_->setText(b->text());
  if (name != "select") {
    canvas_->set_selection_stage(SelectionStage::None);
    canvas_->end_floating_copy();
    internal_copy_.reset();
  } else if (selection_) {
    canvas_->set_selection_stage(SelectionStage::Selected);
  }
}

// Resets what the toolbar shows. mode_, the cursor and the selection are left to the caller;
// _toggle_tool clears the first two itself.
void ImageProcessor::_deactivate_tool() {
  active_tool_.clear();
  for (auto* b : tool_buttons_)
    if (b->isCheckable()) b->setChecked(false);
  pages_->setCurrentIndex(0);
  tool_name_->clear();
}

// The resting state: loading a picture and finishing a crop both end here.
void ImageProcessor::_tool_pan() {
  if (!_need_img()) return;
  mode_ = "pan";
  _activate_tool("pan");
  canvas_->setCursor(Qt::OpenHandCursor);
  _set_hint("移动模式：按住左键拖动画布；按工具快捷键切换工具");
}

int ImageProcessor::brush_size() const { return brush_box_->value(); }
int ImageProcessor::line_width() const { return line_box_->value(); }

// ---- colours ----

std::optional<int> ImageProcessor::_nearest_index(const std::array<std::uint8_t, 3>& rgb) const {
  if (!model_.has_image()) return std::nullopt;
  return imaging::nearest_palette_index(rgb[0], rgb[1], rgb[2]);
}

// Sets the drawing colour from a palette entry. The index is used as it comes, so callers keep it
// within the palette.
void ImageProcessor::_pick_color(int index) {
  const auto& c = imaging::FIXED_PALETTE()[static_cast<std::size_t>(index)];
  current_colour_ = {c[0], c[1], c[2]};
  current_index_ = index;
  palette_bar_->show_current(current_colour_, current_index_);
}

void ImageProcessor::_select_palette_index(int index) {
  if (!palette_bar_->built()) return;
  _pick_color(index);
  _set_hint(QString("色号 %1（继续按数字可组成多位色号）").arg(index));
}

// Joins digits typed in quick succession into one colour number and applies it after each key.
// Typing 1, 2, 3 selects 1, then 12, then 123; a further 4 makes four characters, which become
// 255.
void ImageProcessor::_type_digit(int digit) {
  if (!palette_bar_->built()) return;
  // Once the timer has run out, the next digit begins a new number.
  if (!number_timer_.isActive()) typed_number_.clear();
  typed_number_ += QChar('0' + digit);
  // Long runs of digits stay capped rather than overflowing.
  if (typed_number_.size() > 3) typed_number_ = QString::number(255);
  // Three digits can reach 999, so 300 is taken as 255.
  _select_palette_index(std::min(typed_number_.toInt(), 255));
  // Starting again restarts the interval, so the pause is counted from the latest digit.
  number_timer_.start();
}

// The eyedropper is a flag beside mode_, so the tool in use stays selected and carries on after
// the pick.
void ImageProcessor::_start_pick_color() {
  if (!model_.has_image()) return;
  eyedropper_ = true;
  canvas_->setCursor(Qt::CrossCursor);
  _set_hint("取色：在画布上单击吸取颜色（右键/Esc 取消）");
}

void ImageProcessor::leave_eyedropper() {
  // Must be cleared before _apply_brush_cursor below, which returns without effect while the flag
  // is set.
  eyedropper_ = false;
  // The brush tool draws its own cursor; every other mode takes the arrow.
  canvas_->setCursor(Qt::ArrowCursor);
  _apply_brush_cursor();
  _set_hint({});
}

// Takes the palette entry nearest to the pixel, so the drawing colour can differ from the pixel's
// own. A point outside the picture is ignored and leaves the eyedropper on for another try.
void ImageProcessor::_pick_color_at(int x, int y) {
  const auto& img = model_.image();
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
  const std::uint8_t* p = img.at(x, y);
  const int index = imaging::nearest_palette_index(p[0], p[1], p[2]);
  _pick_color(index);
  _set_hint(QString("已取色号 %1").arg(index));
  if (eyedropper_) leave_eyedropper();
}

// ---- status bar ----

void ImageProcessor::update_size_labels() {
  if (!model_.has_image()) {
    status_[0]->setText("原始尺寸: (-)");
    status_[1]->setText("当前尺寸: (-)");
    return;
  }
  status_[0]->setText(
      QString("原始尺寸: (%1 * %2 * 24)").arg(model_.original_width()).arg(model_.original_height()));
  status_[1]->setText(
      QString("当前尺寸: (%1 * %2 * 24)").arg(model_.image().width).arg(model_.image().height));
}

// The point must lie inside the picture; unlike _pick_color_at, nothing is checked here. The index
// is that of the nearest palette entry, while the next label shows the pixel's own three channels.
// The picture stores no alpha, so the 255 is fixed text.
void ImageProcessor::_show_pixel(int x, int y) {
  const std::uint8_t* p = model_.image().at(x, y);
  const int index = imaging::nearest_palette_index(p[0], p[1], p[2]);
  status_[2]->setText(QString("颜色: (x: %1 y: %2 索引: %3)").arg(x).arg(y).arg(index));
  status_[3]->setText(QString("RGBA: (%1, %2, %3, 255)").arg(p[0]).arg(p[1]).arg(p[2]));
}

void ImageProcessor::_reset_pixel_labels() {
  status_[2]->setText("颜色: (x: - y: - 索引: -)");
  status_[3]->setText("RGBA: (-)");
}

// Rounds to whole percent: 0.333 reads 33%, 1.5 reads 150%.
void ImageProcessor::_update_zoom_label(double zoom) {
  status_[4]->setText(QString("缩放比例: %1%").arg(std::lround(zoom * 100)));
}

// Measures the viewport rather than the scroll area, so frame and scroll bars do not count as room
// for the picture.
void ImageProcessor::_fit() {
  canvas_->fit(scroll_->viewport()->width(), scroll_->viewport()->height());
}

}  // namespace tramelo::image_processor
