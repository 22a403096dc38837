// The array copy tool "阵列复制": a source area, a grabbed copy, and the
// array of copies that follows the mouse until a click places it.
#include <QPainter>

#include <cmath>
#include <vector>

#include "image_processor/image_document.h"
#include "image_processor/proc_canvas.h"
#include "image_processor/tool.h"

namespace tramelo::image_processor {

namespace {
int scaled(double v, double z) { return static_cast<int>(std::lround(v * z)); }
// False for a click and for a drag along a single row or column, such as (10,10) to (40,10);
// release() then sets no source.
bool spans_both_ways(QPoint a, QPoint b) { return a.x() != b.x() && a.y() != b.y(); }
}  // namespace

void ArrayCopyTool::start() {
  enter();
  clear_source();
  hint("阵列复制：① 拖拽框选要复制的区域");
}

void ArrayCopyTool::clear_source() {
  source_.reset();
  pixels_ = {};
  image_ = QImage();
  floating_ = false;
  pos_set_ = false;
  canvas().update();
}

// The floating test comes first because a source exists while its copy floats; tested second, a
// press meant to place the array would grab again.
void ArrayCopyTool::press(QPoint p) {
  if (floating_) {
    place(pos_);
    return;
  }
  if (source_) {
    if (!source_->contains(p.x(), p.y())) {
      hint("请在选框内单击抓取副本（右键重新框选）");
      return;
    }
    // The offset of the press inside the source, so that the copy does not jump to the mouse. With
    // the source corner at (10,20) and a press at (15,22) it is (5,2), and a move to (40,30) puts
    // the copy at (35,28).
    grab_ = p - QPoint(source_->x0, source_->y0);
    pos_ = QPoint(source_->x0, source_->y0);
    floating_ = true;
    pos_set_ = true;
    hint("移动鼠标自动展开阵列，左键确认 / 右键取消");
    canvas().update();
    return;
  }
  band_.begin(p);
  canvas().update();
}

void ArrayCopyTool::move(QPoint p, Qt::MouseButtons) {
  if (band_.follow(p)) canvas().update();
  if (floating_) {
    pos_ = p - grab_;
    canvas().update();
  }
}

void ArrayCopyTool::release(QPoint p) {
  // A press that grabs or places begins no band, so its release ends here and a grabbed copy stays
  // on the mouse with the button up.
  if (!band_.active()) return;
  const QPoint start = *band_.start;
  band_.reset();
  canvas().update();
  if (!spans_both_ways(start, p)) return;
  source_ = imaging::rect_from_pixels(start.x(), start.y(), p.x(), p.y());
  // Taken once per selection and not again after placing: a second array from the same source
  // repeats these pixels.
  pixels_ = imaging::copy_rect(document().image(), *source_);
  image_ = argb_of(pixels_);
  pos_set_ = false;
  hint(QString("选区 %1×%2：② 在选区内按下左键抓起副本，移动鼠标自动展开阵列，左键确认 / 右键取消")
           .arg(source_->width())
           .arg(source_->height()));
}

// Both the preview and place() get their positions here, so the array lands where it was drawn.
imaging::ArrayLayout ArrayCopyTool::layout_at(QPoint position) const {
  if (!source_) return {};
  return imaging::ac_get_array(*source_, position.x(), position.y());
}

void ArrayCopyTool::place(QPoint position) {
  if (!source_) return;
  const imaging::ArrayLayout layout = layout_at(position);
  document().place_array(layout, pixels_);
  // The source stays, so a press inside it grabs the next copy.
  floating_ = false;
  canvas().update();
  hint(QString("已确认阵列 %1×%2（共 %3 个副本）；右键重新框选/退出")
           .arg(layout.columns)
           .arg(layout.rows)
           .arg(layout.positions.size()));
}

void ArrayCopyTool::paint_overlay(QPainter& painter, double z) const {
  band_.paint(painter, z, false);
  if (band_.active() || !source_) return;
  const imaging::Rect& s = *source_;
  const QRect r(scaled(s.x0, z), scaled(s.y0, z), scaled(s.width(), z), scaled(s.height(), z));
  painter.fillRect(r, QColor(74, 222, 128, 22));
  painter.setPen(QPen(QColor(74, 222, 128, 220), 1, Qt::DashLine));
  painter.drawRect(r);
  if (!floating_) return;
  // Only the copies in view are drawn; when more would show than the eye can
  // tell apart (a large array at a small zoom), the array is one framed
  // area, so a mouse move never draws a hundred thousand frames.
  constexpr int MOST_COPIES_DRAWN = 2000;
  const QRect visible = canvas().visibleRegion().boundingRect();
  std::vector<QRect> shown;
  QRect whole;
  for (const imaging::Point& q : layout_at(pos_).positions) {
    const QRect r(scaled(q.x, z), scaled(q.y, z), scaled(s.width(), z), scaled(s.height(), z));
    whole |= r;
    // Only the corner is kept, in picture units, because paint_copy() gets the zoom itself; r is
    // in widget pixels to match the visible area.
    if (r.intersects(visible)) shown.push_back(QRect(q.x, q.y, 0, 0));
  }
  if (static_cast<int>(shown.size()) <= MOST_COPIES_DRAWN) {
    for (const QRect& q : shown) paint_copy(painter, image_, q.topLeft(), z, 0.7, true);
    return;
  }
  painter.fillRect(whole, QColor(0, 229, 255, 60));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0, 229, 255, 220), 1, Qt::DashLine));
  painter.drawRect(whole);
}

// Goes back one stage per call. After a grab the first call drops the floating copy, the second
// the remembered position, the third the source, and the fourth returns false.
bool ArrayCopyTool::cancel() {
  band_.reset();
  canvas().update();
  if (floating_) {
    floating_ = false;
    hint("已取消移动；在选区内按下左键可再次复制，右键重新框选");
  } else if (pos_set_) {
    pos_set_ = false;
    hint("已取消副本；拖拽可重新框选源区域");
  } else if (source_) {
    clear_source();
    hint("已清空源选区：拖拽重新框选");
  } else {
    return false;
  }
  return true;
}

bool ArrayCopyTool::escape() {
  if (!floating_) return cancel();
  floating_ = false;
  canvas().update();
  hint("已取消移动；在选区内按下左键可再次复制，右键重新框选");
  return true;
}

}  // namespace tramelo::image_processor
