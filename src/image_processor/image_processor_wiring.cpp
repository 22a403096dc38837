// The window's wiring: the document's changes onto the canvas, the palette
// bar and the status bar; starting tools and operations; colours.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "dialogs/message_box.h"
#include "image_processor/image_processor.h"
#include "image_processor/operations.h"
#include "image_processor/palette_bar.h"
#include "image_processor/proc_canvas.h"
#include "imaging/fixed_palette.h"

namespace tramelo::image_processor {

// These forwarders are the tools' way into the window. enter_mode switches the mode at once, while
// start_tool first asks for a picture and then lets the tool start itself. They work on the window
// they were built with, so they hold only while it lives.
ImageDocument& ImageProcessor::Host::document() { return window_.document_; }
ProcCanvas& ImageProcessor::Host::view() { return *window_.canvas_; }
void ImageProcessor::Host::set_hint(const QString& text) { window_._set_hint(text); }
void ImageProcessor::Host::enter_mode(ToolKind kind) { window_.enter_mode(kind); }
void ImageProcessor::Host::start_tool(ToolKind kind) { window_._start_tool(kind); }
std::optional<ToolKind> ImageProcessor::Host::mode() const { return window_.mode_; }
QWidget* ImageProcessor::Host::dialog_parent() { return &window_; }

// Taken off here, in the destructor body, while the members still exist; an application event
// arriving during their destruction would otherwise reach a half-destroyed window.
ImageProcessor::~ImageProcessor() { qApp->removeEventFilter(this); }

// The host is made first because each tool is built on it. Panel entries without a tool are passed
// over. This has to run before wire_tool_options, which looks the tools up.
void ImageProcessor::make_tools() {
  host_ = std::make_unique<Host>(*this);
  for (const PanelEntry& entry : TOOL_PANEL)
    if (entry.tool) tools_[*entry.tool] = make_tool(*entry.tool, *host_);
}

// The boxes take the tools' own starting values before anything is connected, so filling them does
// not call the setters. The handlers keep references to the tools, which therefore must not be
// replaced while the window is in use.
void ImageProcessor::wire_tool_options() {
  auto& brush = tool_as<BrushTool>(ToolKind::Brush);
  auto& line = tool_as<LineTool>(ToolKind::Line);
  auto& fill = tool_as<FillTool>(ToolKind::Fill);
  brush_box_->setValue(brush.size());
  line_box_->setValue(line.width());
  fill_tol_box_->setValue(fill.options().tolerance);
  fill_continuous_->setChecked(fill.options().continuous);
  connect(brush_box_, qOverload<int>(&QSpinBox::valueChanged), this, [this, &brush](int size) {
    brush.set_size(size);
    // Asked for after set_size, so the cursor can follow the new size; outside brush mode this
    // does nothing.
    refresh_brush_cursor();
  });
  connect(line_box_, qOverload<int>(&QSpinBox::valueChanged), this, [&line](int width) { line.set_width(width); });
  connect(fill_tol_box_, qOverload<int>(&QSpinBox::valueChanged), this, [&fill](int t) { fill.set_tolerance(t); });
  connect(fill_continuous_, &QCheckBox::toggled, this, [&fill](bool on) { fill.set_continuous(on); });
  connect(fill_scope_, qOverload<int>(&QComboBox::currentIndexChanged), this, [&fill](int i) {
    // A combo box reports -1 when nothing is selected; that counts as the first scope instead of
    // becoming a huge index that would make at() throw.
    fill.set_scope(FILL_SCOPES.at(static_cast<std::size_t>(std::max(0, i))));
  });
  // The box lists the scopes in the order of FILL_SCOPES.
  fill.scope_shown = [this](bool offered, FillScope scope) {
    const auto index_of = [](FillScope s) {
      return static_cast<int>(std::find(FILL_SCOPES.begin(), FILL_SCOPES.end(), s) - FILL_SCOPES.begin());
    };
    // The scope that needs a selection is disabled rather than removed, so the positions in the
    // box still match FILL_SCOPES.
    if (auto* items = qobject_cast<QStandardItemModel*>(fill_scope_->model()))
      if (QStandardItem* item = items->item(index_of(FillScope::InSelection))) item->setEnabled(offered);
    // Without the blocker, setting the index would emit currentIndexChanged and send the scope
    // straight back to the fill tool that is reporting it.
    const QSignalBlocker quiet(fill_scope_);
    fill_scope_->setCurrentIndex(index_of(scope));
  };
}

// The document never touches the widgets itself: an edit, a preview, a lost selection and a new
// colour each arrive here as a signal and update just what they affect.
void ImageProcessor::wire_document() {
  connect(&document_, &ImageDocument::changed, this, [this](std::optional<imaging::Rect> area) { after_edit(area); });
  connect(&document_, &ImageDocument::previewed, this, [this] { after_preview(); });
  connect(&document_, &ImageDocument::selection_cleared, this,
          [this] {
            tool_as<SelectTool>(ToolKind::Select).selection_dropped();
            tool_as<FillTool>(ToolKind::Fill).sync_scope();
          });
  connect(&document_, &ImageDocument::colour_changed, this,
          [this] { palette_bar_->show_current(document_.current_colour(), document_.current_index()); });
}

// A stroke still being drawn is finished first, so undo never steps the document back underneath
// an open stroke. Redo does the same.
void ImageProcessor::_do_undo() {
  tool_as<BrushTool>(ToolKind::Brush).finish_stroke();
  document_.undo();
}

void ImageProcessor::_do_redo() {
  tool_as<BrushTool>(ToolKind::Brush).finish_stroke();
  document_.redo();
}

void ImageProcessor::_load_image(const QImage& picture) { _load_image(imaging::rgb_from_qimage(picture)); }

void ImageProcessor::_load_image(imaging::RgbImage picture) {
  // An empty picture is ignored, which leaves the present picture, tool and zoom as they are.
  if (picture.empty()) return;
  document_.load(std::move(picture));
  // This comes after the load because _start_tool refuses to start a tool without a picture.
  _start_tool(ToolKind::Pan);
  // The fit reads the viewport's size, so it waits a moment for pending layout events. With the
  // window as context, the call is dropped if the window is destroyed first.
  QTimer::singleShot(60, this, &ImageProcessor::_fit);
}

void ImageProcessor::after_edit(std::optional<imaging::Rect> changed) {
  // Only the changed area of the display is converted again when it is
  // known; on a big picture a whole rebuild per brush stroke or undo would
  // freeze the window.
  if (changed)
    canvas_->update_display(*changed);
  else
    canvas_->drop_display_cache();
  // The display is brought up to date or dropped before this, so the refresh does not work from
  // old pixels.
  canvas_->refresh();
  if (document_.has_image()) {
    // The palette row is built with the first picture; later edits find it there and cost nothing.
    palette_bar_->ensure_built();
    palette_bar_->show_current(document_.current_colour(), document_.current_index());
  }
  update_history_buttons();
  update_size_labels();
  // The pixel last shown may have changed colour or no longer exist after a resize, so its reading
  // is cleared.
  _reset_pixel_labels();
  canvas_->update();
}

// A preview names no area, so the whole display is converted again. The history buttons and size
// labels stay as they are.
void ImageProcessor::after_preview() {
  canvas_->drop_display_cache();
  canvas_->update();
  _reset_pixel_labels();
}

void ImageProcessor::update_history_buttons() {
  undo_btn_->setEnabled(document_.model().undo_count() > 0);
  redo_btn_->setEnabled(document_.model().redo_count() > 0);
}

bool ImageProcessor::_apply(const QString& operation, const std::function<imaging::RgbImage()>& work) {
  // apply returns a text only on failure, and that text is shown to the user. On success nothing
  // is redrawn here; that is left to the document's signals.
  if (const auto failure = document_.apply(operation, work)) {
    dialogs::MessageBox::warning(this, "错误", *failure);
    return false;
  }
  return true;
}

void ImageProcessor::_set_hint(const QString& text) { hint_->setText(text); }
QString ImageProcessor::hint() const { return hint_->text(); }

bool ImageProcessor::_need_img() {
  if (document_.has_image()) return true;
  // _toggle_tool has already marked the button when this question is asked, so the mark is taken
  // back. The mode is not touched.
  _deactivate_tool();
  dialogs::MessageBox::information(this, "提示", "请先打开或导入图片");
  return false;
}

// ---- tools ----

void ImageProcessor::_toggle_tool(ToolKind kind) {
  // active_tool_ is the marked button and mode_ what the canvas does. Both must match before a
  // second press switches the tool off; a tool that is marked but not in its mode is started
  // instead.
  if (active_tool_ == kind && mode_ == kind) {
    _deactivate_tool();
    mode_.reset();
    canvas_->setCursor(Qt::OpenHandCursor);
    _set_hint({});
    return;
  }
  _activate_tool(kind);
  _start_tool(kind);
}

void ImageProcessor::_start_tool(ToolKind kind) {
  if (!_need_img()) return;
  tool(kind).start();
}

void ImageProcessor::enter_mode(ToolKind kind) {
  // Set before the cursor is chosen, since refresh_brush_cursor returns unless the mode is already
  // Brush.
  mode_ = kind;
  _activate_tool(kind);
  if (kind == ToolKind::Brush)
    refresh_brush_cursor();
  else
    canvas_->setCursor(tool(kind).cursor());
}

void ImageProcessor::_activate_tool(ToolKind kind) {
  active_tool_ = kind;
  for (const auto& [k, b] : tool_buttons_) b->setChecked(k == kind);
  // Page 0 stands in for tools that have no options page of their own.
  pages_->setCurrentIndex(page_of_tool_.count(kind) ? page_of_tool_.at(kind) : 0);
  tool_name_->setText(tool_buttons_.at(kind)->text());
  auto& select = tool_as<SelectTool>(ToolKind::Select);
  // Switching to another tool ends the floating copy and forgets the internal one but keeps the
  // selection, so coming back to Select resumes at the Selected stage.
  if (kind != ToolKind::Select) {
    select.set_stage(SelectionStage::None);
    select.end_floating_copy();
    document_.set_internal_copy(std::nullopt);
  } else if (document_.selection()) {
    select.set_stage(SelectionStage::Selected);
  }
}

// Clears only the panel's side; a caller that also wants to leave the mode resets mode_ itself, as
// _toggle_tool does.
void ImageProcessor::_deactivate_tool() {
  active_tool_.reset();
  for (const auto& [k, b] : tool_buttons_) b->setChecked(false);
  pages_->setCurrentIndex(0);
  tool_name_->clear();
}

void ImageProcessor::run(Operation operation) { run_operation(*this, operation); }

void ImageProcessor::_select_all() {
  if (!document_.has_image()) return;
  const auto& img = document_.image();
  document_.set_selection(Selection{0, 0, img.width, img.height});
  auto& select = tool_as<SelectTool>(ToolKind::Select);
  select.set_stage(SelectionStage::Selected);
  select.end_floating_copy();
  _set_hint(QString("已全选 (%1×%2)：单击选区内复制并粘贴，或 Ctrl+C 复制").arg(img.width).arg(img.height));
}

void ImageProcessor::_cancel_mode() {
  // Cancelling peels off one layer at a time: first the eyedropper, which lies over the mode, then
  // whatever the tool reports it has cancelled. With neither, the tool stays selected and only the
  // hint changes.
  if (eyedropper_) {
    leave_eyedropper();
    return;
  }
  if (Tool* t = current_tool(); t && t->cancel()) return;
  _set_hint("工具保持选中；再按同一快捷键或点按钮可退出");
}

int ImageProcessor::brush_size() const { return static_cast<const BrushTool&>(*tools_.at(ToolKind::Brush)).size(); }
int ImageProcessor::line_width() const { return static_cast<const LineTool&>(*tools_.at(ToolKind::Line)).width(); }

void ImageProcessor::refresh_brush_cursor() {
  // While the eyedropper is on, its cross must survive a change of brush size.
  if (mode_ != ToolKind::Brush || eyedropper_) return;
  canvas_->setCursor(tool(ToolKind::Brush).cursor());
}

// ---- colours ----

void ImageProcessor::_select_palette_index(int index) {
  if (!palette_bar_->built()) return;
  _pick_color(index);
  _set_hint(QString("色号 %1（继续按数字可组成多位色号）").arg(index));
}

void ImageProcessor::_type_digit(int digit) {
  if (!palette_bar_->built()) return;
  // Digits typed while the timer runs extend one number, and each digit picks a colour at once: 1,
  // 2, 7 selects 1, then 12, then 127. After a pause the next digit starts a new number.
  if (!number_timer_.isActive()) typed_number_.clear();
  typed_number_ += QChar('0' + digit);
  // Long runs of digits stay capped rather than overflowing.
  if (typed_number_.size() > 3) typed_number_ = QString::number(255);
  // Three digits can still exceed the palette, so 300 selects 255.
  _select_palette_index(std::min(typed_number_.toInt(), 255));
  number_timer_.start();
}

void ImageProcessor::_start_pick_color() {
  if (!document_.has_image()) return;
  // A flag beside mode_, not a mode of its own, so the tool in use is still there when the
  // eyedropper is left.
  eyedropper_ = true;
  canvas_->setCursor(Qt::CrossCursor);
  _set_hint("取色：在画布上单击吸取颜色（右键/Esc 取消）");
}

void ImageProcessor::leave_eyedropper() {
  // Cleared first, because refresh_brush_cursor does nothing while the flag is set.
  eyedropper_ = false;
  // The brush tool draws its own cursor; every other mode takes the arrow.
  canvas_->setCursor(Qt::ArrowCursor);
  refresh_brush_cursor();
  _set_hint({});
}

void ImageProcessor::_pick_color_at(int x, int y) {
  const std::optional<int> index = document_.index_at(x, y);
  // Where the document gives no index the click is ignored, and the eyedropper stays on for
  // another try.
  if (!index) return;
  _pick_color(*index);
  _set_hint(QString("已取色号 %1").arg(*index));
  if (eyedropper_) leave_eyedropper();
}

// ---- status bar ----

void ImageProcessor::update_size_labels() {
  if (!document_.has_image()) {
    status_[0]->setText("原始尺寸: (-)");
    status_[1]->setText("当前尺寸: (-)");
    return;
  }
  const auto& model = document_.model();
  status_[0]->setText(QString("原始尺寸: (%1 * %2 * 24)").arg(model.original_width()).arg(model.original_height()));
  status_[1]->setText(QString("当前尺寸: (%1 * %2 * 24)").arg(model.image().width).arg(model.image().height));
}

void ImageProcessor::_show_pixel(int x, int y) {
  // The position must lie inside the picture, as three bytes are read from there directly. The
  // index shown is the nearest palette entry, so its colour can differ from the RGB values beside
  // it.
  const std::uint8_t* p = document_.image().at(x, y);
  const int index = imaging::nearest_palette_index(p[0], p[1], p[2]);
  status_[2]->setText(QString("颜色: (x: %1 y: %2 索引: %3)").arg(x).arg(y).arg(index));
  status_[3]->setText(QString("RGBA: (%1, %2, %3, 255)").arg(p[0]).arg(p[1]).arg(p[2]));
}

void ImageProcessor::_reset_pixel_labels() {
  status_[2]->setText("颜色: (x: - y: - 索引: -)");
  status_[3]->setText("RGBA: (-)");
}

void ImageProcessor::_update_zoom_label(double zoom) {
  // The factor is rounded to a whole percent: 0.125 gives 12.5 and is shown as 13%.
  status_[4]->setText(QString("缩放比例: %1%").arg(std::lround(zoom * 100)));
}

void ImageProcessor::_fit() {
  canvas_->fit(scroll_->viewport()->width(), scroll_->viewport()->height());
}

}  // namespace tramelo::image_processor
