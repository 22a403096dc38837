// The canvas side of the drawing and editing tools: what each mode does with
// a press, a move and a release, and the overlays of selections, floating
// copies, the array preview and the text preview.
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "image_processor/image_processor.h"
#include "image_processor/proc_canvas.h"
#include "imaging/array_copy.h"
#include "imaging/brush.h"

namespace tramelo::image_processor {

namespace {
int scaled(double v, double z) { return static_cast<int>(std::lround(v * z)); }

// Moved at least one pixel both horizontally and vertically.
bool spans_both_ways(QPoint a, QPoint b) { return a.x() != b.x() && a.y() != b.y(); }

imaging::Rect rect_of(QPoint a, QPoint b) { return imaging::rect_from_pixels(a.x(), a.y(), b.x(), b.y()); }

// Each row is addressed anew because the two buffers have different layouts: three bytes per pixel
// in the source, one 32-bit value in the QImage. qRgb() sets alpha to 255, so the result is opaque
// and any transparency comes from the painter.
QImage argb_of(const imaging::RgbImage& picture) {
  QImage out(picture.width, picture.height, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height; ++y) {
    auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    const std::uint8_t* s = picture.at(0, y);
    for (int x = 0; x < picture.width; ++x, s += 3) d[x] = qRgb(s[0], s[1], s[2]);
  }
  return out;
}

QPen dashed(int r, int g, int b, int alpha) { return QPen(QColor(r, g, b, alpha), 1, Qt::DashLine); }
}  // namespace

// `grab` is the mouse's offset inside the copy, which tool_move() subtracts from the mouse
// position; `position` is where the copy shows until the first move.
void ProcCanvas::start_floating_copy(QPoint grab, QPoint position, const imaging::RgbImage& copy) {
  copy_grab_ = grab;
  copy_pos_ = position;
  copy_image_ = argb_of(copy);
  floating_copy_ = true;
  copy_pos_set_ = true;
  update();
}

void ProcCanvas::clear_array_source() {
  array_source_.reset();
  array_pixels_ = {};
  array_image_ = QImage();
  floating_array_ = false;
  array_pos_set_ = false;
  update();
}

void ProcCanvas::set_pixel_text(std::optional<imaging::PixelText> text) {
  pixel_text_ = std::move(text);
  text_image_ = QImage();
  text_preview_ = false;  // shown again once the mouse moves
  if (pixel_text_) {
    // Read from the member, since the parameter has been moved from.
    const auto& t = *pixel_text_;
    // At least one pixel each way, because a QImage with a zero side is null. Cells outside the
    // mask stay transparent and let the picture show through.
    text_image_ = QImage(std::max(1, t.width()), std::max(1, t.height()), QImage::Format_ARGB32);
    text_image_.fill(Qt::transparent);
    for (int y = 0; y < t.height(); ++y)
      for (int x = 0; x < t.width(); ++x)
        if (t.mask.at(x, y)) text_image_.setPixel(x, y, qRgb(t.colour[0], t.colour[1], t.colour[2]));
  }
  update();
}

void ProcCanvas::tool_press(QPoint p) {
  const QString& mode = editor_->mode();
  if (mode == "crop" || mode == "line") {
    rubber_start_ = rubber_now_ = p;
    update();
  } else if (mode == "brush") {
    // The stroke paints the live picture; only the area it touches is
    // copied for the history and converted for the display.
    editor_->model().begin_area_edit();
    // One pixel to begin with, x1 and y1 being exclusive. stamp() widens this rectangle and
    // dereferences it, so it has to be set before the first dot.
    stroke_area_ = imaging::Rect{p.x(), p.y(), p.x() + 1, p.y() + 1};
    stamp(p);
    last_stamp_ = p;
  } else if (mode == "fill") {
    editor_->_fill_at(p.x(), p.y());
  } else if (mode == "select") {
    select_press(p);
  } else if (mode == "arraycopy") {
    array_press(p);
  } else if (mode == "text") {
    editor_->_place_pixel_text(p.x(), p.y());
  }
}

void ProcCanvas::stamp(QPoint p) {
  const int size = editor_->brush_size();
  imaging::stamp_dot(editor_->model().image_for_area_edit(), p.x(), p.y(), size, editor_->current_colour());
  // The dot with its one-pixel band, with room to spare.
  const int reach = size / 2 + 2;
  // For size 5 the reach is 5 / 2 + 2 = 4, so a dot at x = 100 covers 96 up to but not including
  // 105. Near a border the rectangle can reach outside the picture; it is not clipped here.
  const imaging::Rect dot{p.x() - reach, p.y() - reach, p.x() + reach + 1, p.y() + reach + 1};
  imaging::Rect& a = *stroke_area_;
  // The stroke's area only grows: it has to hold each dot, because tool_release() commits just
  // this rectangle as the edit.
  a = {std::min(a.x0, dot.x0), std::min(a.y0, dot.y0), std::max(a.x1, dot.x1), std::max(a.y1, dot.y1)};
  update_display(dot);
}

// A press means one of four things, tried in this order: place the floating copy, grab a copy from
// inside the selection, set the second corner of a selection begun with a click, or set a first
// corner.
void ProcCanvas::select_press(QPoint p) {
  if (floating_copy_) {
    editor_->_sel_place(p - copy_grab_);
    return;
  }
  // A dragging stage without its first corner starts over; otherwise the second-corner branch
  // below would dereference an empty rubber_start_.
  if (selection_stage_ == SelectionStage::Dragging && !rubber_start_) selection_stage_ = SelectionStage::None;
  if (selection_stage_ == SelectionStage::Selected && editor_->selection()) {
    const Selection s = *editor_->selection();
    // The right and bottom edges are exclusive: a selection from x0 = 10 to x1 = 20 is hit by 10
    // to 19.
    if (p.x() >= s.x0 && p.x() < s.x1 && p.y() >= s.y0 && p.y() < s.y1) {
      editor_->_sel_begin_stamp(p - QPoint(s.x0, s.y0));
      return;
    }
    // Outside: a new selection begins; the internal copy stays for Ctrl+V.
    editor_->set_selection(std::nullopt);
    // No return here: with the stage back at None, this same press sets the first corner of the
    // new selection.
    selection_stage_ = SelectionStage::None;
    end_floating_copy();
  }
  if (selection_stage_ == SelectionStage::Dragging) {
    // The second click of a click-and-click selection. It clears rubber_start_, so the release of
    // this click finds nothing to finish in tool_release().
    const imaging::Rect r = rect_of(*rubber_start_, p);
    editor_->set_selection(Selection{r.x0, r.y0, r.x1, r.y1});
    rubber_start_.reset();
    rubber_now_.reset();
    selection_stage_ = SelectionStage::Selected;
    editor_->_set_hint("已选区：单击选区内抓起副本，或 Ctrl+C 复制 / Ctrl+V 粘贴；选区外单击重新圈选");
  } else {
    rubber_start_ = rubber_now_ = p;
    selection_stage_ = SelectionStage::Dragging;
  }
  update();
}

// Three stages as in select_press(): place a floating array, grab from an existing source, or
// begin framing a source. A press outside the source changes nothing but the hint.
void ProcCanvas::array_press(QPoint p) {
  if (floating_array_) {
    editor_->_ac_place(array_pos_);
    return;
  }
  if (array_source_) {
    if (!array_source_->contains(p.x(), p.y())) {
      editor_->_set_hint("请在选框内单击抓取副本（右键重新框选）");
      return;
    }
    array_grab_ = p - QPoint(array_source_->x0, array_source_->y0);
    array_pos_ = QPoint(array_source_->x0, array_source_->y0);
    floating_array_ = true;
    array_pos_set_ = true;
    editor_->_set_hint("移动鼠标自动展开阵列，左键确认 / 右键取消");
    update();
    return;
  }
  rubber_start_ = rubber_now_ = p;
  update();
}

void ProcCanvas::tool_move(QPoint p, QMouseEvent* event) {
  const QString& mode = editor_->mode();
  if (mode == "brush" && stroke_area_ && last_stamp_ && (event->buttons() & Qt::LeftButton)) {
    // Mouse events can arrive many pixels apart, so dots are set along the way from the last stamp
    // to keep the stroke unbroken.
    for (const imaging::Point& q : imaging::stroke_points(last_stamp_->x(), last_stamp_->y(), p.x(), p.y()))
      stamp({q.x, q.y});
    last_stamp_ = p;
  } else if (mode == "select" && floating_copy_) {
    copy_pos_ = p - copy_grab_;
    update();
  } else if (mode == "arraycopy" && floating_array_) {
    array_pos_ = p - array_grab_;
    update();
  } else if (mode == "text" && pixel_text_) {
    text_pos_ = p;
    // Set here and not in set_pixel_text(), because until the first move there is no mouse
    // position for the new text.
    text_preview_ = true;
    update();
  }
}

void ProcCanvas::tool_release(QPoint p) {
  const QString& mode = editor_->mode();
  if (mode == "brush") {
    if (!stroke_area_) return;
    // The stroke was drawn on the live picture; history sees it as one edit.
    const imaging::Rect area = *stroke_area_;
    // Cleared before the commit, so the canvas holds no open stroke while the edit goes into the
    // history.
    stroke_area_.reset();
    last_stamp_.reset();
    editor_->_commit_area(area);
    return;
  }
  // Presses that grabbed, placed, filled or completed a selection leave no first corner, and their
  // release ends here.
  if (!rubber_start_) return;
  const QPoint start = *rubber_start_;
  if (mode == "select") {
    if (spans_both_ways(start, p)) {
      const imaging::Rect r = rect_of(start, p);
      editor_->set_selection(Selection{r.x0, r.y0, r.x1, r.y1});
      rubber_start_.reset();
      rubber_now_.reset();
      selection_stage_ = SelectionStage::Selected;
      editor_->_set_hint("已选区：单击选区内复制（Ctrl+C/V 也可）；单击选区外重新圈选");
    } else {
      // A click or a drag along one line: the first corner stays anchored.
      rubber_now_ = p;
      // The corner and this stage outlive the release; the next press in select_press() turns them
      // into a selection.
      selection_stage_ = SelectionStage::Dragging;
      editor_->_set_hint("移动鼠标后再次单击确定选区；右键取消");
    }
    update();
    return;
  }
  // The band goes before the operation runs, which works from the copy in `start`.
  rubber_start_.reset();
  rubber_now_.reset();
  update();
  if (mode == "line") {
    // No test for a span both ways here: a level or upright line is a valid line.
    editor_->_op_draw_line(start.x(), start.y(), p.x(), p.y());
    setCursor(Qt::CrossCursor);
  } else if (mode == "crop") {
    if (!spans_both_ways(start, p)) {
      editor_->_set_hint("圈选区域太小，请重新拖拽");
      return;
    }
    editor_->_op_crop(rect_of(start, p));
  } else if (mode == "arraycopy") {
    if (!spans_both_ways(start, p)) return;
    array_source_ = rect_of(start, p);
    // The pixels are taken as the source is framed, so the preview draws from array_image_ without
    // reading the picture again.
    array_pixels_ = imaging::copy_rect(editor_->model().image(), *array_source_);
    array_image_ = argb_of(array_pixels_);
    array_pos_set_ = false;
    editor_->_set_hint(QString("选区 %1×%2：② 在选区内按下左键抓起副本，移动鼠标自动展开阵列，左键确认 / 右键取消")
                           .arg(array_source_->width())
                           .arg(array_source_->height()));
  }
}

void ProcCanvas::paint_tool_overlays(QPainter& painter) {
  const QString& mode = editor_->mode();
  const double z = zoom_;
  auto draw_copy = [&](const QImage& image, QPoint at, double opacity) {
    // Corner and size are rounded separately, so copies of one image keep the same size wherever
    // they lie: 3 pixels at zoom 1.5 are 5 wide at any position.
    const QRect r(scaled(at.x(), z), scaled(at.y(), z), scaled(image.width(), z), scaled(image.height(), z));
    painter.setOpacity(opacity);
    painter.drawImage(r, image);
    // Back to full opacity, or the frames drawn around the copies would be faint as well.
    painter.setOpacity(1.0);
    return r;
  };
  // Without smoothing, enlarged picture pixels keep their hard edges.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  if (mode == "select" && floating_copy_ && !copy_image_.isNull()) {
    const QRect r = draw_copy(copy_image_, copy_pos_, 0.7);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(dashed(0, 229, 255, 220));
    painter.drawRect(r);
  }
  // The mouse marks the lower left corner of the text: at y = 50 with a text 12 high, the image is
  // drawn from y = 38.
  if (mode == "text" && text_preview_ && pixel_text_ && !text_image_.isNull())
    draw_copy(text_image_, QPoint(text_pos_.x(), text_pos_.y() - pixel_text_->height()), 0.75);
  if (mode == "arraycopy" && !rubber_start_ && array_source_) {
    const imaging::Rect& s = *array_source_;
    const QRect r(scaled(s.x0, z), scaled(s.y0, z), scaled(s.width(), z), scaled(s.height(), z));
    painter.fillRect(r, QColor(74, 222, 128, 22));
    painter.setPen(dashed(74, 222, 128, 220));
    painter.drawRect(r);
    if (floating_array_) {
      // Worked out anew at each paint from the current position, so a mouse move only has to set
      // array_pos_ and call update().
      const auto layout = imaging::ac_get_array(s, array_pos_.x(), array_pos_.y());
      for (const imaging::Point& q : layout.positions) {
        const QRect c = draw_copy(array_image_, QPoint(q.x, q.y), 0.7);
        painter.setPen(dashed(0, 229, 255, 220));
        painter.drawRect(c);
      }
    }
  }
}

}  // namespace tramelo::image_processor
