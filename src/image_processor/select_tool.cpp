// The select tool "选择区": its stages, the floating copy that each click
// places, and their overlays.
#include <QPainter>

#include <cmath>

#include "image_processor/image_document.h"
#include "image_processor/proc_canvas.h"
#include "image_processor/tool.h"

namespace tramelo::image_processor {

namespace {
int scaled(double v, double z) { return static_cast<int>(std::lround(v * z)); }
bool spans_both_ways(QPoint a, QPoint b) { return a.x() != b.x() && a.y() != b.y(); }
// The corners may come in either order of dragging; x1 and y1 are exclusive, as the hit test in
// press and the width x1 - x0 rely on.
Selection selection_of(QPoint a, QPoint b) {
  const imaging::Rect r = imaging::rect_from_pixels(a.x(), a.y(), b.x(), b.y());
  return Selection{r.x0, r.y0, r.x1, r.y1};
}
}  // namespace

// qRgb sets alpha to 255, so the copy is fully opaque; any see-through look comes from the opacity
// given to paint_copy.
QImage argb_of(const imaging::RgbImage& picture) {
  QImage out(picture.width, picture.height, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height; ++y) {
    auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    const std::uint8_t* s = picture.at(0, y);
    for (int x = 0; x < picture.width; ++x, s += 3) d[x] = qRgb(s[0], s[1], s[2]);
  }
  return out;
}

void paint_copy(QPainter& painter, const QImage& image, QPoint at, double zoom, double opacity, bool framed) {
  const QRect r(scaled(at.x(), zoom), scaled(at.y(), zoom), scaled(image.width(), zoom),
                scaled(image.height(), zoom));
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setOpacity(opacity);
  painter.drawImage(r, image);
  // Opacity goes back to full before the frame is drawn, so neither the frame nor later overlays
  // are faded.
  painter.setOpacity(1.0);
  if (!framed) return;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0, 229, 255, 220), 1, Qt::DashLine));
  painter.drawRect(r);
}

void SelectTool::start() {
  enter();
  hint("选择区：拖拽框选（或单击→移动→单击）；单击选区内抓起副本，或 Ctrl+C 复制 / Ctrl+V 粘贴；选区外单击重新圈选，右键取消");
}

// A floating copy takes the click first, so repeated clicks keep placing it. Otherwise a click
// inside the selection lifts a copy, one outside starts over, and a click while a corner is
// anchored fixes the opposite corner.
void SelectTool::press(QPoint p) {
  if (floating_copy_) {
    // Keeps the grabbed pixel under the pointer: a selection at (10, 20) grabbed at (13, 24) has
    // grab (3, 4), so a click at (50, 60) places it at (47, 56).
    place(p - copy_grab_);
    return;
  }
  // A Dragging stage without an active band is stale; it has to go before the branch below reads
  // *band_.start.
  if (stage_ == SelectionStage::Dragging && !band_.active()) stage_ = SelectionStage::None;
  if (stage_ == SelectionStage::Selected && document().selection()) {
    const Selection s = *document().selection();
    if (p.x() >= s.x0 && p.x() < s.x1 && p.y() >= s.y0 && p.y() < s.y1) {
      begin_stamp(p - QPoint(s.x0, s.y0));
      return;
    }
    // Outside: a new selection begins; the internal copy stays for Ctrl+V.
    document().set_selection(std::nullopt);
    stage_ = SelectionStage::None;
    end_floating_copy();
  }
  if (stage_ == SelectionStage::Dragging) {
    document().set_selection(selection_of(*band_.start, p));
    // With the band reset, the release that follows this press returns at once and leaves the
    // selection alone.
    band_.reset();
    stage_ = SelectionStage::Selected;
    hint("已选区：单击选区内抓起副本，或 Ctrl+C 复制 / Ctrl+V 粘贴；选区外单击重新圈选");
  } else {
    band_.begin(p);
    stage_ = SelectionStage::Dragging;
  }
  canvas().update();
}

void SelectTool::move(QPoint p, Qt::MouseButtons) {
  if (band_.follow(p)) canvas().update();
  if (floating_copy_) {
    copy_pos_ = p - copy_grab_;
    canvas().update();
  }
}

// Serves both ways of selecting. A drag from (5, 5) to (9, 8) is finished here, while a click or a
// drag to (9, 5) stays in Dragging and waits for the next press.
void SelectTool::release(QPoint p) {
  if (!band_.active()) return;
  const QPoint start = *band_.start;
  if (spans_both_ways(start, p)) {
    document().set_selection(selection_of(start, p));
    band_.reset();
    stage_ = SelectionStage::Selected;
    hint("已选区：单击选区内复制（Ctrl+C/V 也可）；单击选区外重新圈选");
  } else {
    // A click or a drag along one line: the first corner stays anchored.
    band_.now = p;
    stage_ = SelectionStage::Dragging;
    hint("移动鼠标后再次单击确定选区；右键取消");
  }
  canvas().update();
}

void SelectTool::paint_overlay(QPainter& painter, double zoom) const {
  band_.paint(painter, zoom, false);
  if (floating_copy_ && !copy_image_.isNull()) paint_copy(painter, copy_image_, copy_pos_, zoom, 0.7, true);
}

// The band and stage are reset on each call, but at most one further thing is undone, the floating
// copy first and the selection last. False means there was none.
bool SelectTool::cancel() {
  band_.reset();
  stage_ = SelectionStage::None;
  canvas().update();
  if (floating_copy_) {
    floating_copy_ = false;
    hint("已取消放置；单击选区内可再次复制，右键清除选区");
  } else if (copy_pos_set_) {
    copy_pos_set_ = false;
    hint("已取消副本；拖拽可重新框选");
  } else if (document().selection()) {
    document().clear_selection();
    hint("已清除选区：拖拽重新框选");
  } else {
    return false;
  }
  return true;
}

// Unlike cancel, ending a floating copy here leaves the stage alone, so a click inside the
// selection can lift a copy again.
bool SelectTool::escape() {
  if (floating_copy_) {
    end_floating_copy();
    hint("已取消放置；单击选区内可再次复制");
  } else if (document().selection()) {
    document().clear_selection();
    hint("已取消选区：拖拽重新框选");
  } else {
    return cancel();
  }
  return true;
}

// copy_image_ is a converted copy of the pixels, so the preview does not depend on the picture or
// the internal copy afterwards.
void SelectTool::start_floating_copy(QPoint grab, QPoint position, const imaging::RgbImage& copy) {
  copy_grab_ = grab;
  copy_pos_ = position;
  copy_image_ = argb_of(copy);
  floating_copy_ = true;
  copy_pos_set_ = true;
  canvas().update();
}

void SelectTool::end_floating_copy() {
  floating_copy_ = false;
  canvas().update();
}

void SelectTool::selection_dropped() {
  stage_ = SelectionStage::None;
  end_floating_copy();
}

void SelectTool::begin_stamp(QPoint grab) {
  if (!document().selection()) return;
  const Selection s = *document().selection();
  // The internal copy must be set before it is read for the floating one below; it also stays
  // available for pasting after the floating copy ends.
  document().set_internal_copy(document().selected_pixels());
  start_floating_copy(grab, QPoint(s.x0, s.y0), *document().internal_copy());
  hint(QString("已复制选区 %1×%2：移动鼠标定位，左键放置（可连续），右键取消放置").arg(s.x1 - s.x0).arg(s.y1 - s.y0));
}

void SelectTool::paste_begin() {
  const auto& copy = document().internal_copy();
  if (!copy) return;
  const auto& img = document().image();
  const auto& selection = document().selection();
  const int cw = copy->width, ch = copy->height;
  // Shown at the selection's corner or centred until the mouse moves; then the copy's centre
  // follows the pointer. In a 100 pixel wide picture a copy of 30 starts at x 35, and one of 120
  // at 0.
  const QPoint position = selection ? QPoint(selection->x0, selection->y0)
                                    : QPoint(std::max(0, (img.width - cw) / 2), std::max(0, (img.height - ch) / 2));
  start_floating_copy(QPoint(cw / 2, ch / 2), position, *copy);
  hint("Ctrl+V：移动鼠标定位，左键放置（可连续），右键/Esc 取消");
}

void SelectTool::place(QPoint position) {
  const QPoint grab = copy_grab_;
  if (!document().place_copy(position)) return;  // stays afloat
  // Floated again with the same grab, so the next click places another copy.
  start_floating_copy(grab, position, *document().internal_copy());
  // Placing may change the selection, so the stage is taken from the document afresh.
  stage_ = document().selection() ? SelectionStage::Selected : SelectionStage::None;
  hint("已粘贴；可继续移动后单击放置，右键取消放置 / 清除选区");
}

}  // namespace tramelo::image_processor
