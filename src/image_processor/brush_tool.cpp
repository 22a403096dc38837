// The brush: a stroke paints the live picture and only the area it touches
// is copied for the history and converted for the display.
#include <QPainter>

#include <cmath>

#include "image_processor/image_document.h"
#include "image_processor/proc_canvas.h"
#include "image_processor/tool.h"
#include "imaging/brush.h"

namespace tramelo::image_processor {

void BrushTool::start() {
  enter();
  hint(QString("画笔模式：粗细 %1（[ / ] 可调）；单击画点，按住左键拖动绘制，右键取消").arg(size_));
}

void BrushTool::press(QPoint p) {
  document().begin_area_edit();
  stroke_area_ = imaging::Rect{p.x(), p.y(), p.x() + 1, p.y() + 1};
  stamp(p);
  last_stamp_ = p;
}

void BrushTool::stamp(QPoint p) {
  const int size = size_;
  imaging::stamp_dot(document().image_for_area_edit(), p.x(), p.y(), size, document().current_colour());
  // The dot with its one-pixel band, with room to spare.
  const int reach = size / 2 + 2;
  const imaging::Rect dot{p.x() - reach, p.y() - reach, p.x() + reach + 1, p.y() + reach + 1};
  imaging::Rect& a = *stroke_area_;
  a = {std::min(a.x0, dot.x0), std::min(a.y0, dot.y0), std::max(a.x1, dot.x1), std::max(a.y1, dot.y1)};
  canvas().update_display(dot);
}

void BrushTool::move(QPoint p, Qt::MouseButtons held) {
  if (!stroke_area_ || !last_stamp_ || !(held & Qt::LeftButton)) return;
  if (!document().area_edit_open()) {
    // Something took the stroke into the history: painting on would put
    // pixels outside it.
    stroke_area_.reset();
    last_stamp_.reset();
    return;
  }
  for (const imaging::Point& q : imaging::stroke_points(last_stamp_->x(), last_stamp_->y(), p.x(), p.y()))
    stamp({q.x, q.y});
  last_stamp_ = p;
}

void BrushTool::release(QPoint) { finish_stroke(); }

void BrushTool::finish_stroke() {
  if (!stroke_area_) return;
  // The stroke was drawn on the live picture; history sees it as one edit.
  const imaging::Rect area = *stroke_area_;
  stroke_area_.reset();
  last_stamp_.reset();
  document().commit_area(area);
}

bool BrushTool::cancel() {
  if (!stroke_area_) return false;
  // Put back the picture from before the stroke.
  document().cancel_area(*stroke_area_);
  canvas().update_display(*stroke_area_);
  stroke_area_.reset();
  last_stamp_.reset();
  hint("已取消本次绘制；画笔保持选中，再按快捷键/点按钮退出");
  return true;
}

QCursor BrushTool::cursor() const {
  const int w = size_;
  const double zoom = canvas().zoom();
  const int D = static_cast<int>(std::lround((w + 2) * zoom));
  if (D < 5 || D > 128) return Qt::CrossCursor;
  QPixmap pixmap(D + 4, D + 4);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  const imaging::PlusPerimeter& outline = imaging::plus_perimeter(w);
  auto map = [&](int g) { return 2 + double(g - outline.lo) * D / (w + 2); };
  for (const QPen& pen : {QPen(Qt::black, 3), QPen(Qt::white, 1)}) {
    p.setPen(pen);
    for (const auto& s : outline.horizontal) p.drawLine(QPointF(map(s.from), map(s.at)), QPointF(map(s.to), map(s.at)));
    for (const auto& s : outline.vertical) p.drawLine(QPointF(map(s.at), map(s.from)), QPointF(map(s.at), map(s.to)));
  }
  const double c = 2 + D / 2.0;
  const int a = std::clamp(static_cast<int>(std::lround(D * 0.1)), 1, 7);
  for (const QPen& pen : {QPen(Qt::white, 3), QPen(Qt::black, 1)}) {
    p.setPen(pen);
    p.drawLine(QPointF(c - a, c), QPointF(c + a, c));
    p.drawLine(QPointF(c, c - a), QPointF(c, c + a));
  }
  p.end();
  return QCursor(pixmap, static_cast<int>(std::lround(c)), static_cast<int>(std::lround(c)));
}

}  // namespace tramelo::image_processor
