// The tools' common part, the rubber band, and the small tools: pan, line,
// crop and fill.
#include "image_processor/tool.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "dialogs/message_box.h"
#include "image_processor/image_document.h"
#include "image_processor/proc_canvas.h"

namespace tramelo::image_processor {

namespace {
// Rounds to the nearest canvas pixel, as the canvas does for the picture, so overlays line up with
// the pixels beneath.
int scaled(double v, double z) { return static_cast<int>(std::lround(v * z)); }
// Moved at least one pixel both horizontally and vertically.
bool spans_both_ways(QPoint a, QPoint b) { return a.x() != b.x() && a.y() != b.y(); }
imaging::Rect rect_of(QPoint a, QPoint b) { return imaging::rect_from_pixels(a.x(), a.y(), b.x(), b.y()); }
}  // namespace

// The plain start only enters the mode; tools that need a hint, a dialog or other preparation
// override it and call enter() themselves.
void Tool::start() { enter(); }
void Tool::enter() { host_.enter_mode(kind_); }
ImageDocument& Tool::document() const { return host_.document(); }
ProcCanvas& Tool::canvas() const { return host_.view(); }
void Tool::hint(const QString& text) const { host_.set_hint(text); }

void RubberBand::paint(QPainter& painter, double z, bool as_line) const {
  // Nothing is drawn until both ends are known.
  if (!start || !now) return;
  const QColor cyan(0, 229, 255);
  const QPoint a = *start, b = *now;
  painter.setPen(QPen(QColor(0, 229, 255, 220), 1, Qt::DashLine));
  if (as_line) {
    painter.drawLine(scaled(a.x(), z), scaled(a.y(), z), scaled(b.x(), z), scaled(b.y(), z));
    return;
  }
  // The corners are sorted so the size is never negative, whichever way the drag went. From (8, 2)
  // to (3, 6) at zoom 4 the box starts at (12, 8) and is 20 by 16.
  const int x0 = std::min(a.x(), b.x()), y0 = std::min(a.y(), b.y());
  const QRect r(scaled(x0, z), scaled(y0, z), scaled(std::abs(b.x() - a.x()), z), scaled(std::abs(b.y() - a.y()), z));
  painter.fillRect(r, QColor(0, 229, 255, 30));
  painter.drawRect(r);
}

// A new ToolKind needs a case here. With no default branch, compilers can warn about a missing
// one; a value outside the listed kinds gives nullptr.
std::unique_ptr<Tool> make_tool(ToolKind kind, ToolCanvas& host) {
  switch (kind) {
    case ToolKind::Pan: return std::make_unique<PanTool>(host);
    case ToolKind::Select: return std::make_unique<SelectTool>(host);
    case ToolKind::Brush: return std::make_unique<BrushTool>(host);
    case ToolKind::Line: return std::make_unique<LineTool>(host);
    case ToolKind::Fill: return std::make_unique<FillTool>(host);
    case ToolKind::Crop: return std::make_unique<CropTool>(host);
    case ToolKind::Text: return std::make_unique<TextTool>(host);
    case ToolKind::ArrayCopy: return std::make_unique<ArrayCopyTool>(host);
  }
  return nullptr;
}

// ---- pan ----

void PanTool::start() {
  enter();
  hint("移动模式：按住左键拖动画布；按工具快捷键切换工具");
}

// ---- line and crop ----

void DragTool::move(QPoint p, Qt::MouseButtons) {
  // Repaints only when the band took the new position, so moves without a drag cost no repaint.
  if (band_.follow(p)) canvas().update();
}

// Ends the drag and then hands both ends to dragged(), where line and crop differ. The start is
// copied first because the reset clears it, and the reset comes before dragged(), which may change
// the picture or switch the tool.
void DragTool::release(QPoint p) {
  if (!band_.active()) return;
  const QPoint start = *band_.start;
  band_.reset();
  canvas().update();
  dragged(start, p);
}

void DragTool::paint_overlay(QPainter& painter, double zoom) const {
  band_.paint(painter, zoom, kind_ == ToolKind::Line);
}

// Drops a drag under way, but returns false whether or not there was one.
bool DragTool::cancel() {
  band_.reset();
  canvas().update();
  return false;
}

void LineTool::start() {
  enter();
  hint(QString("直线模式：粗细 %1（[ / ] 可调）；按住左键拖拽画线，右键取消").arg(width_));
}

void LineTool::dragged(QPoint start, QPoint end) {
  document().draw_line(start.x(), start.y(), end.x(), end.y(), width_);
  canvas().setCursor(Qt::CrossCursor);
}

// The old selection is cleared first, so its outline does not stand beside the new crop frame.
void CropTool::start() {
  document().clear_selection();
  enter();
  hint("裁剪：按住左键拖拽圈选区域，松开即裁剪；右键/Esc 取消");
}

// A drag along one row or column, such as (5, 5) to (9, 5), is refused and the tool stays active
// for another try. After a crop the editor returns to panning.
void CropTool::dragged(QPoint start, QPoint end) {
  if (!spans_both_ways(start, end)) {
    hint("圈选区域太小，请重新拖拽");
    return;
  }
  document().crop(rect_of(start, end));
  host_.start_tool(ToolKind::Pan);
}

// ---- fill ----

void FillTool::start() {
  // An existing selection makes itself the scope each time the tool starts, even if the whole
  // picture was chosen earlier.
  if (document().selection()) options_.scope = FillScope::InSelection;
  sync_scope();
  enter();
  hint(options_.continuous ? "填充模式（连续）：单击后与该颜色相同（容差内）的所有区域一起换色；右键/Esc 取消"
                           : "填充模式：单击填充与点击处连通的区域（可连续填充，右键/Esc 取消）");
}

// The request is only a wish: sync_scope turns it back to the whole picture when there is no
// selection.
void FillTool::set_scope(FillScope scope) {
  options_.scope = scope;
  sync_scope();
}

void FillTool::sync_scope() {
  const bool offered = document().selection().has_value();
  // The scope never claims a limit that is not there.
  if (!offered) options_.scope = FillScope::WholePicture;
  // Reports the scope after the correction above, so what is displayed matches what press will
  // use. The callback may be unset.
  if (scope_shown) scope_shown(offered, options_.scope);
}

void FillTool::press(QPoint p) {
  // Qt does not support exceptions passing through its event handling, so a failed fill is caught
  // here and shown as a message.
  try {
    document().fill(p.x(), p.y(), options_.tolerance, options_.scope, options_.continuous);
  } catch (const std::exception& e) {
    dialogs::MessageBox::warning(host_.dialog_parent(), "错误", QString("填充失败：%1").arg(e.what()));
  }
}

QCursor FillTool::cursor() const {
  // Built on first use and kept for the run (never destroyed, so never after
  // the application object).
  static const QCursor* bucket = [] {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPolygon arrow({{2, 2}, {2, 13}, {5, 10}, {8, 16}, {10, 15}, {7, 9}, {12, 9}});
    // The wide black outline around the white arrow keeps it visible on both dark and light
    // pictures.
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
    // Painting has to be finished before the pixmap is used for the cursor.
    p.end();
    // The hot spot (2, 2) is the arrow's tip, the first point of the polygon, so the click lands
    // where the arrow points and not at the bucket.
    return new QCursor(pixmap, 2, 2);
  }();
  return *bucket;
}

}  // namespace tramelo::image_processor
