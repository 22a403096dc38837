// The drawing and editing tools of the editor: starting each tool, and the
// committed actions (line, fills, floating copies, array copy, crop) that the
// canvas calls. Each committed action is one `_mutate`, so one undo step.
#include <QAbstractButton>
#include <QBitmap>
#include <QCheckBox>
#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>

#include <cmath>

#include "image_processor/editor_prompts.h"
#include "image_processor/image_processor.h"
#include "image_processor/proc_canvas.h"
#include "imaging/flood_fill.h"
#include "imaging/line_draw.h"

namespace tramelo::image_processor {

namespace {
// The tools that _init_tools wires up. A new one needs its name here, a button under the same key
// in tool_buttons_ and a branch in _start_tool.
const char* const TOOLS_BUILT[] = {"select", "brush", "line", "fill", "crop", "text", "arraycopy"};
// Has to equal the entry in the fill page's scope box character for character: it is used to find
// that entry, to select it and to compare with the current text.
const QString IN_SELECTION = "选择区内";
}  // namespace

// Enables and connects the buttons of the finished tools. It needs the toolbar, the option pages
// and the brush box to exist already, and should run once, since each run would add a second
// connection and one click would then toggle twice.
void ImageProcessor::_init_tools() {
  for (const char* name : TOOLS_BUILT) {
    const QString key = name;
    QAbstractButton* b = tool_buttons_.value(key);
    if (!b) continue;
    b->setEnabled(true);
    b->setToolTip({});
    connect(b, &QAbstractButton::clicked, this, [this, key] {
      // The highlight follows the activation rules, not the click.
      tool_buttons_.value(key)->setChecked(active_tool_ == key);
      _toggle_tool(key);
    });
  }
  // The controls are found by type alone, which takes the first match. Adding another spin box,
  // combo box or check box to this page could make a pointer refer to the wrong one.
  if (QWidget* fill_page = pages_->widget(page_of_tool_.value("fill"))) {
    fill_tol_box_ = fill_page->findChild<QSpinBox*>();
    fill_scope_ = fill_page->findChild<QComboBox*>();
    fill_continuous_ = fill_page->findChild<QCheckBox*>();
  }
  // The brush cursor is drawn to size, so it must follow the box, whether changed by hand or by
  // the bracket keys.
  connect(brush_box_, qOverload<int>(&QSpinBox::valueChanged), this, [this] { _apply_brush_cursor(); });
}

// Maps a tool name to its start method. An unknown name starts nothing, though _toggle_tool has by
// then marked it active.
void ImageProcessor::_start_tool(const QString& name) {
  if (name == "pan") _tool_pan();
  else if (name == "select") _tool_select();
  else if (name == "brush") _tool_brush();
  else if (name == "line") _tool_line();
  else if (name == "fill") _tool_fill();
  else if (name == "arraycopy") _tool_array_copy();
  else if (name == "crop") _tool_crop();
  else if (name == "text") _tool_text();
}

// Keeps an existing rectangle: _activate_tool puts the canvas back in the Selected stage when
// there is one.
void ImageProcessor::_tool_select() {
  if (!_need_img()) return;
  mode_ = "select";
  _activate_tool("select");
  canvas_->setCursor(Qt::CrossCursor);
  _set_hint("选择区：拖拽框选（或单击→移动→单击）；单击选区内抓起副本，或 Ctrl+C 复制 / Ctrl+V 粘贴；选区外单击重新圈选，右键取消");
}

void ImageProcessor::_tool_brush() {
  if (!_need_img()) return;
  mode_ = "brush";
  _activate_tool("brush");
  // Comes after mode_ is set, because it does nothing in any mode but the brush.
  _apply_brush_cursor();
  _set_hint(QString("画笔模式：粗细 %1（[ / ] 可调）；单击画点，按住左键拖动绘制，右键取消").arg(brush_size()));
}

void ImageProcessor::_tool_line() {
  if (!_need_img()) return;
  mode_ = "line";
  _activate_tool("line");
  canvas_->setCursor(Qt::CrossCursor);
  _set_hint(QString("直线模式：粗细 %1（[ / ] 可调）；按住左键拖拽画线，右键取消").arg(line_width()));
}

void ImageProcessor::_tool_fill() {
  if (!_need_img()) return;
  // Built on first use and kept for the run (never destroyed, so never after
  // the application object).
  static const QCursor* bucket = new QCursor(_make_bucket_cursor());
  // The scope entry for the selection can be chosen only while there is one. If the text is not
  // found, findText gives -1, the item is null and the step is skipped.
  if (auto* items = qobject_cast<QStandardItemModel*>(fill_scope_->model()))
    if (QStandardItem* item = items->item(fill_scope_->findText(IN_SELECTION)))
      item->setEnabled(selection_.has_value());
  // Someone who has just selected an area most likely wants to fill inside it, so that scope is
  // preset; it can still be changed.
  if (selection_) fill_scope_->setCurrentText(IN_SELECTION);
  mode_ = "fill";
  _activate_tool("fill");
  canvas_->setCursor(*bucket);
  _set_hint(fill_continuous_->isChecked()
                ? "填充模式（连续）：单击后与该颜色相同（容差内）的所有区域一起换色；右键/Esc 取消"
                : "填充模式：单击填充与点击处连通的区域（可连续填充，右键/Esc 取消）");
}

void ImageProcessor::_tool_array_copy() {
  if (!_need_img()) return;
  mode_ = "arraycopy";
  _activate_tool("arraycopy");
  // Forgets the source area of an earlier run, so the tool begins again at its first step.
  canvas_->clear_array_source();
  canvas_->setCursor(Qt::CrossCursor);
  _set_hint("阵列复制：① 拖拽框选要复制的区域");
}

void ImageProcessor::_tool_crop() {
  if (!_need_img()) return;
  // Crop has its own drag, so an old rectangle and its copied pixels are dropped first.
  _clear_selection();
  mode_ = "crop";
  _activate_tool("crop");
  canvas_->setCursor(Qt::CrossCursor);
  _set_hint("裁剪：按住左键拖拽圈选区域，松开即裁剪；右键/Esc 取消");
}

// The far corner is exclusive: a 100×80 picture gives 0, 0, 100, 80, so width is x1 - x0
// throughout. The active tool does not change, and pixels copied earlier remain available.
void ImageProcessor::_select_all() {
  if (!model_.has_image()) return;
  const auto& img = model_.image();
  selection_ = Selection{0, 0, img.width, img.height};
  canvas_->set_selection_stage(SelectionStage::Selected);
  canvas_->end_floating_copy();
  _set_hint(QString("已全选 (%1×%2)：单击选区内复制并粘贴，或 Ctrl+C 复制").arg(img.width).arg(img.height));
}

// Draws on a copy, since the history needs the old picture intact until _mutate takes the new one.
void ImageProcessor::_op_draw_line(int x0, int y0, int x1, int y1) {
  imaging::RgbImage copy = model_.image();
  imaging::draw_line(copy, x0, y0, x1, y1, line_width(), current_colour_);
  _mutate(std::move(copy));
}

// Reads the options at each click, so a changed tolerance, scope or mode applies from the next
// click without restarting the tool.
void ImageProcessor::_fill_at(int x, int y) {
  const int tolerance = fill_tol_box_->value();
  const QString scope = fill_scope_->currentText();
  if (fill_continuous_->isChecked())
    _op_fill_global(x, y, tolerance, scope);
  else
    _op_fill(x, y, tolerance, scope);
}

// Fills the region connected to the point. An empty area means the whole picture, which is also
// what the selection scope comes to when there is no selection.
void ImageProcessor::_op_fill(int x, int y, int tolerance, const QString& scope) {
  imaging::RgbImage copy = model_.image();
  std::optional<imaging::Rect> area;
  if (scope == IN_SELECTION && selection_) area = imaging::Rect{selection_->x0, selection_->y0, selection_->x1, selection_->y1};
  try {
    imaging::fill_connected(copy, x, y, tolerance, current_colour_, area);
  } catch (const std::exception& e) {
    EditorPrompts::warning(this, "错误", QString("填充失败：%1").arg(e.what()));
    return;
  }
  // Committed even when nothing changed: every click is one undo step.
  _mutate(std::move(copy));
}

// Recolours matching pixels wherever they lie, connected or not. In contrast to _op_fill, a click
// that changes nothing returns without an undo step.
void ImageProcessor::_op_fill_global(int x, int y, int tolerance, const QString& scope) {
  imaging::RgbImage copy = model_.image();
  std::optional<imaging::Rect> area;
  if (scope == IN_SELECTION && selection_) area = imaging::Rect{selection_->x0, selection_->y0, selection_->x1, selection_->y1};
  try {
    if (imaging::fill_matching(copy, x, y, tolerance, current_colour_, area) == 0) return;
  } catch (const std::exception& e) {
    EditorPrompts::warning(this, "错误", QString("填充失败：%1").arg(e.what()));
    return;
  }
  _mutate(std::move(copy));
}

// Lifts a copy of the selected pixels and hands it to the canvas to follow the mouse. The picture
// itself is not altered until _sel_place, so cancelling needs no undo.
void ImageProcessor::_sel_begin_stamp(QPoint grab) {
  if (!selection_) return;
  const Selection s = *selection_;
  internal_copy_ = imaging::copy_rect(model_.image(), imaging::Rect{s.x0, s.y0, s.x1, s.y1});
  canvas_->start_floating_copy(grab, QPoint(s.x0, s.y0), *internal_copy_);
  _set_hint(QString("已复制选区 %1×%2：移动鼠标定位，左键放置（可连续），右键取消放置").arg(s.x1 - s.x0).arg(s.y1 - s.y0));
}

// Floats the pixels copied earlier, starting at the selection's corner or else centred. A 30×20
// copy on a 100×80 picture starts at (35, 30); the max keeps a copy larger than the picture at 0.
// It is held by its middle, here (15, 10).
void ImageProcessor::_sel_paste_begin() {
  if (!internal_copy_) return;
  const auto& img = model_.image();
  const int cw = internal_copy_->width, ch = internal_copy_->height;
  const QPoint position = selection_ ? QPoint(selection_->x0, selection_->y0)
                                     : QPoint(std::max(0, (img.width - cw) / 2), std::max(0, (img.height - ch) / 2));
  canvas_->start_floating_copy(QPoint(cw / 2, ch / 2), position, *internal_copy_);
  _set_hint("Ctrl+V：移动鼠标定位，左键放置（可连续），右键/Esc 取消");
}

void ImageProcessor::_sel_place(QPoint position) {
  if (!internal_copy_) return;
  imaging::RgbImage copy = model_.image();
  if (!imaging::paste_clipped(copy, *internal_copy_, position.x(), position.y())) return;  // stays afloat
  // The commit drops the selection and the copy; placing puts them back so
  // the user can go on placing copies, one undo step each.
  const auto selection = selection_;
  imaging::RgbImage pixels = *internal_copy_;
  // Read before _mutate, which ends the floating copy through _clear_selection.
  const QPoint grab = canvas_->floating_copy_grab();
  _mutate(std::move(copy));
  selection_ = selection;
  internal_copy_ = std::move(pixels);
  // Needs internal_copy_ restored first, as the canvas is given those pixels. The same grab point
  // keeps the copy from jumping under the mouse.
  canvas_->start_floating_copy(grab, position, *internal_copy_);
  canvas_->set_selection_stage(selection_ ? SelectionStage::Selected : SelectionStage::None);
  _set_hint("已粘贴；可继续移动后单击放置，右键取消放置 / 清除选区");
}

// Without a source area the layout is empty, so callers can loop over it without a test.
imaging::ArrayLayout ImageProcessor::_ac_get_array(QPoint position) const {
  if (!canvas_->array_source()) return {};
  return imaging::ac_get_array(*canvas_->array_source(), position.x(), position.y());
}

// Stamps the whole array in one commit, so a single undo removes it all. Copies are pasted in
// layout order, and where two overlap the later one wins.
void ImageProcessor::_ac_place(QPoint position) {
  if (!canvas_->array_source()) return;
  const imaging::ArrayLayout layout = _ac_get_array(position);
  imaging::RgbImage copy = model_.image();
  for (const imaging::Point& p : layout.positions) imaging::paste_clipped(copy, canvas_->array_pixels(), p.x, p.y);
  _mutate(std::move(copy));
  // Has to follow the pasting, which still reads the source pixels from the canvas.
  canvas_->end_floating_array();
  canvas_->update();
  _set_hint(QString("已确认阵列 %1×%2（共 %3 个副本）；右键重新框选/退出")
                .arg(layout.columns)
                .arg(layout.rows)
                .arg(layout.positions.size()));
}

// Cropping ends its tool: after the commit the editor is back in pan mode.
void ImageProcessor::_op_crop(const imaging::Rect& area) {
  _mutate(imaging::copy_rect(model_.image(), area));
  _tool_pan();
}

// Draws a cursor showing the brush outline at the current zoom. Does nothing outside brush mode or
// while the eyedropper has its own cursor. Size 1 at zoom 10 gives D = 30, so a picture pixel is
// 10 cursor pixels wide.
void ImageProcessor::_apply_brush_cursor() {
  if (mode_ != "brush" || eyedropper_) return;
  const int w = brush_size();
  const double zoom = canvas_->zoom();
  const int D = static_cast<int>(std::lround((w + 2) * zoom));
  // Too small to recognise or too large for a cursor: size 1 at zoom 1 gives 3, size 50 at zoom 3
  // gives 156, and both get a plain cross.
  if (D < 5 || D > 128) {
    canvas_->setCursor(Qt::CrossCursor);
    return;
  }
  // Two spare pixels on each side leave room for the 3-pixel pen at the edge.
  QPixmap pixmap(D + 4, D + 4);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  const imaging::PlusPerimeter& outline = imaging::plus_perimeter(w);
  // Converts outline coordinates to cursor pixels: with D = 30 and size 1, outline.lo lands on 2
  // and the next unit on 12.
  auto map = [&](int g) { return 2 + double(g - outline.lo) * D / (w + 2); };
  // A wide black line with a thin white one over it stays visible on light and dark pictures. The
  // centre cross below uses the reverse order.
  for (const QPen& pen : {QPen(Qt::black, 3), QPen(Qt::white, 1)}) {
    p.setPen(pen);
    for (const auto& s : outline.horizontal) p.drawLine(QPointF(map(s.from), map(s.at)), QPointF(map(s.to), map(s.at)));
    for (const auto& s : outline.vertical) p.drawLine(QPointF(map(s.at), map(s.from)), QPointF(map(s.at), map(s.to)));
  }
  const double c = 2 + D / 2.0;
  // The arms grow with the brush but stay between 1 and 7 pixels; D = 30 gives 3.
  const int a = std::clamp(static_cast<int>(std::lround(D * 0.1)), 1, 7);
  for (const QPen& pen : {QPen(Qt::white, 3), QPen(Qt::black, 1)}) {
    p.setPen(pen);
    p.drawLine(QPointF(c - a, c), QPointF(c + a, c));
    p.drawLine(QPointF(c, c - a), QPointF(c, c + a));
  }
  p.end();
  // The hot spot is the centre of the drawing, so the outline surrounds the point being clicked.
  canvas_->setCursor(QCursor(pixmap, static_cast<int>(std::lround(c)), static_cast<int>(std::lround(c))));
}

// Paints the fill cursor in code, with an arrow at the upper left and a bucket at the lower right.
// Later shapes cover earlier ones, so the order of the calls matters.
QCursor ImageProcessor::_make_bucket_cursor() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QPolygon arrow({{2, 2}, {2, 13}, {5, 10}, {8, 16}, {10, 15}, {7, 9}, {12, 9}});
  p.setPen(QPen(Qt::black, 3));
  p.setBrush(Qt::white);
  p.drawPolygon(arrow);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(220, 90, 60));
  p.drawRect(15, 18, 12, 11);
  p.setBrush(QColor(180, 200, 220));
  p.drawRect(14, 15, 14, 4);
  p.setBrush(QColor(60, 140, 210));
  p.drawRect(16, 20, 10, 3);
  p.drawLine(19, 13, 23, 16);
  p.drawLine(23, 13, 19, 16);
  // Painting has to end before the pixmap is handed to the cursor.
  p.end();
  // The hot spot (2, 2) is the tip of the arrow, its first point; moving the arrow means moving
  // both.
  return QCursor(pixmap, 2, 2);
}

}  // namespace tramelo::image_processor
