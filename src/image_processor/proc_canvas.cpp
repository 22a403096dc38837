/*
 * Shows the picture in a widget whose size is the picture size times the zoom, so dividing a
 * widget position by the zoom gives a picture pixel. Zoom changes go through set_zoom, which
 * resizes the widget, repaints it and tells the editor. Painting draws from a cached RGB32 copy
 * that is built on demand and must be dropped or partly updated when the picture changes. Mouse
 * events go to colour picking, cancelling, panning or the current tool, in that order, and the
 * scroll area passes its wheel events here.
 */
#include "image_processor/proc_canvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "image_processor/editor_look.h"
#include "image_processor/image_processor.h"

namespace tramelo::image_processor {

// The values must stay in ascending order, since _zoom_step returns the first one past the current
// zoom from either end. The ends match ZOOM_MIN and ZOOM_MAX, to which set_zoom clamps.
const std::array<double, 37> ZOOM_LADDER = {
    0.2, 0.25, 1.0 / 3.0, 0.5, 0.66, 1.0, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
    15,  16,   17,        18,  19,   20,  21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// A zoom between two entries, as fit can leave, moves to its neighbour: 2.7 goes up to 3 or down
// to 2. The small margin keeps a rounding difference from counting as a step. At either end z
// comes back unchanged, which zoom_at takes as nothing to do.
double _zoom_step(double z, int direction) {
  if (direction > 0) {
    for (double v : ZOOM_LADDER)
      if (v > z + 0.000001) return v;
  } else {
    for (auto it = ZOOM_LADDER.rbegin(); it != ZOOM_LADDER.rend(); ++it)
      if (*it < z - 0.000001) return *it;
  }
  return z;
}

namespace {
constexpr double ZOOM_MIN = 0.2, ZOOM_MAX = 32.0;
int scaled(double v, double z) { return static_cast<int>(std::lround(v * z)); }
}  // namespace

// Mouse tracking delivers moves with no button held, which the pixel readout and the tools'
// previews need. WA_OpaquePaintEvent stops Qt from clearing the background, so paint_exposed has
// to fill the whole exposed area itself.
ProcCanvas::ProcCanvas(ImageProcessor* editor) : editor_(editor) {
  setMouseTracking(true);
  setCursor(Qt::OpenHandCursor);
  setAcceptDrops(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ProcCanvas::set_zoom(double z) {
  zoom_ = std::clamp(z, ZOOM_MIN, ZOOM_MAX);
  const auto& img = editor_->document().model().image();
  if (!img.empty()) {
    // At least 1 x 1, so a tiny picture at a low zoom does not round to an empty widget: 2 pixels
    // at 0.2 would give 0.
    resize(std::max(1, scaled(img.width, zoom_)), std::max(1, scaled(img.height, zoom_)));
  } else if (scroll_) {
    resize(scroll_->viewport()->size());
  }
  update();
  editor_->_update_zoom_label(zoom_);
  editor_->refresh_brush_cursor();
}

// Takes the tighter of the two axes, with 20 pixels kept free. A 2000 x 1000 picture in a 1020 x
// 620 viewport gives 0.5 and 0.6, so the zoom is 0.5. Small pictures stop at 8, and a viewport
// under 20 pixels still yields ZOOM_MIN.
void ProcCanvas::fit(int viewport_width, int viewport_height) {
  const auto& img = editor_->document().model().image();
  if (img.empty()) return;
  const double z = std::min(double(viewport_width - 20) / img.width,
                            double(viewport_height - 20) / img.height);
  set_zoom(std::clamp(z, ZOOM_MIN, 8.0));
}

bool ProcCanvas::zoom_at(int wheel_delta, QPoint canvas_pos) {
  if (wheel_delta == 0) return false;
  const double old_z = zoom_;
  const double new_z = _zoom_step(old_z, wheel_delta > 0 ? 1 : -1);
  if (new_z == old_z) return false;
  QScrollBar* bars[2] = {scroll_ ? scroll_->horizontalScrollBar() : nullptr,
                         scroll_ ? scroll_->verticalScrollBar() : nullptr};
  // Where the pointer is in the viewport. A canvas smaller than the viewport
  // sits centred in it, so its position is not just the scroll offset.
  const QPoint on_viewport = canvas_pos + pos();
  // on_viewport has to be taken before this call, since the resize can move the canvas. The scroll
  // bars are set after it, because their ranges follow the new canvas size and setValue cuts off
  // values outside the range.
  set_zoom(new_z);
  // Keep the picture point under the pointer where it was.
  const int p[2] = {canvas_pos.x(), canvas_pos.y()};
  const int v[2] = {on_viewport.x(), on_viewport.y()};
  for (int i = 0; i < 2; ++i) {
    if (!bars[i]) continue;
    const double point = p[i] / old_z;  // in picture pixels, not rounded
    long scroll = std::lround(point * new_z - v[i]);
    // The scroll is whole canvas pixels: of the values next to the exact
    // one, take one that keeps the pointer over the same picture pixel, so
    // a step never slides the picture by a column.
    const double column = std::floor(point);
    // Example: from zoom 2 to 1 with the pointer at canvas x 7 and viewport x 2, the point is 3.5
    // and the rounded scroll 2, which would put column 4 under the pointer. Here lo and hi are
    // both 1, so the scroll becomes 1 and column 3 stays.
    const long lo = static_cast<long>(std::ceil(column * new_z - v[i]));
    const long hi = static_cast<long>(std::ceil((column + 1) * new_z - v[i])) - 1;
    // Below zoom 1 a picture column may cover no whole canvas pixel; then lo exceeds hi and the
    // rounded scroll is used as it is.
    if (lo <= hi) scroll = std::clamp(scroll, lo, hi);
    bars[i]->setValue(static_cast<int>(scroll));
  }
  return true;
}

// At zoom 4, x 11 is picture column 2. The clamp gives tools an edge pixel when a drag leaves the
// canvas, and the inner max keeps its bounds in order for an empty picture.
QPoint ProcCanvas::_to_img(QPoint position) const {
  const auto& img = editor_->document().model().image();
  const int x = static_cast<int>(position.x() / zoom_);
  const int y = static_cast<int>(position.y() / zoom_);
  return {std::clamp(x, 0, std::max(0, img.width - 1)), std::clamp(y, 0, std::max(0, img.height - 1))};
}

// Builds the cache on first use after drop_display_cache; with an empty picture the result stays a
// null image.
const QImage& ProcCanvas::display() {
  const auto& img = editor_->document().model().image();
  if (display_.isNull() && !img.empty()) {
    display_ = QImage(img.width, img.height, QImage::Format_RGB32);
    for (int y = 0; y < img.height; ++y) {
      const std::uint8_t* s = img.at(0, y);
      auto* d = reinterpret_cast<QRgb*>(display_.scanLine(y));
      for (int x = 0; x < img.width; ++x, s += 3) d[x] = qRgb(s[0], s[1], s[2]);
    }
  }
  return display_;
}

void ProcCanvas::update_display(const imaging::Rect& area) {
  const auto& img = editor_->document().model().image();
  // A cache of another size cannot be patched by area, so it is dropped and the next paint
  // converts the whole picture.
  if (display_.isNull() || display_.width() != img.width || display_.height() != img.height) {
    drop_display_cache();
    update();
    return;
  }
  const int x0 = std::max(0, area.x0), y0 = std::max(0, area.y0);
  const int x1 = std::min(img.width, area.x1), y1 = std::min(img.height, area.y1);
  if (x1 <= x0 || y1 <= y0) return;
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* s = img.at(x0, y);
    auto* d = reinterpret_cast<QRgb*>(display_.scanLine(y));
    for (int x = x0; x < x1; ++x, s += 3) d[x] = qRgb(s[0], s[1], s[2]);
  }
  // These edges are truncated while painting rounds them, so one pixel is added around. At zoom 3,
  // columns 2 up to 4 repaint x 5 to 13.
  update(QRect(QPoint(static_cast<int>(x0 * zoom_) - 1, static_cast<int>(y0 * zoom_) - 1),
               QPoint(static_cast<int>(x1 * zoom_) + 1, static_cast<int>(y1 * zoom_) + 1)));
}

void ProcCanvas::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  paint_exposed(painter, event->rect());
}

void ProcCanvas::paint_exposed(QPainter& painter, const QRect& exposed) {
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(exposed, QColor(CANVAS_BG));
  const auto& img = editor_->document().model().image();
  if (img.empty()) {
    QFont f = painter.font();
    f.setPointSize(13);
    painter.setFont(f);
    painter.setPen(QColor(150, 158, 170));
    painter.drawText(rect(), Qt::AlignCenter,
                     "拖入图片到此处，或点左上角「打开」\n也可用左侧 AI 画图自动生成提示词并重绘");
    return;
  }
  const double z = zoom_;
  // The range is widened to whole picture pixels, so a partly exposed one is drawn in full at its
  // usual place. At zoom 4, exposed x 5 to 9 gives columns 1 and 2, drawn at x 4 up to 12. The end
  // is exclusive.
  const int sx0 = std::max(0, static_cast<int>(exposed.left() / z));
  const int sy0 = std::max(0, static_cast<int>(exposed.top() / z));
  const int sx1 = std::min(img.width, static_cast<int>((exposed.right() + 1) / z) + 1);
  const int sy1 = std::min(img.height, static_cast<int>((exposed.bottom() + 1) / z) + 1);
  if (sx1 <= sx0 || sy1 <= sy0) return;
  const QRect target(scaled(sx0, z), scaled(sy0, z), scaled(sx1 - sx0, z), scaled(sy1 - sy0, z));
  painter.setRenderHint(QPainter::SmoothPixmapTransform, editor_->document().smooth() || z < 1.0);
  painter.drawImage(target, display(), QRect(sx0, sy0, sx1 - sx0, sy1 - sy0));

  if (editor_->show_grid() && z >= 6) {
    painter.setPen(QPen(QColor(150, 150, 150, 130), 1));
    const int top = scaled(sy0, z), bottom = scaled(sy1, z);
    const int left = scaled(sx0, z), right = scaled(sx1, z);
    for (int x = sx0; x <= sx1; ++x) painter.drawLine(scaled(x, z), top, scaled(x, z), bottom);
    for (int y = sy0; y <= sy1; ++y) painter.drawLine(left, scaled(y, z), right, scaled(y, z));
  }

  Tool* tool = editor_->current_tool();
  const auto& sel = editor_->document().selection();
  if (sel && !(tool && tool->hides_selection())) {
    const QRect r(scaled(sel->x0, z), scaled(sel->y0, z), scaled(sel->x1 - sel->x0, z),
                  scaled(sel->y1 - sel->y0, z));
    painter.fillRect(r, QColor(0, 229, 255, 22));
    painter.setPen(QPen(QColor(0, 229, 255, 200), 1, Qt::DashLine));
    painter.drawRect(r);
  }
  // Painted last, so the tool's overlay lies above the picture, the grid and the selection.
  if (tool) tool->paint_overlay(painter, z);
}

// The start is kept in global coordinates because the canvas itself moves under the pointer as it
// scrolls. Each move is measured from this start, so rounding does not add up.
void ProcCanvas::start_pan(QPoint global) {
  panning_ = true;
  pan_start_global_ = global;
  pan_start_h_ = scroll_ ? scroll_->horizontalScrollBar()->value() : 0;
  pan_start_v_ = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
  setCursor(Qt::ClosedHandCursor);
}

// The eyedropper and Alt+click come before the tool, so a colour can be picked in any mode without
// starting a stroke.
void ProcCanvas::mousePressEvent(QMouseEvent* event) {
  if (!editor_->document().model().has_image()) return;
  if (event->button() == Qt::LeftButton &&
      (editor_->eyedropper() || (event->modifiers() & Qt::AltModifier))) {
    const QPoint p = _to_img(event->pos());
    editor_->_pick_color_at(p.x(), p.y());
    return;
  }
  if (event->button() == Qt::RightButton) {
    editor_->_cancel_mode();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  Tool* tool = editor_->current_tool();
  if (!tool || tool->kind() == ToolKind::Pan)
    start_pan(event->globalPos());
  else
    tool->press(_to_img(event->pos()));
}

void ProcCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (panning_) {
    const QPoint d = event->globalPos() - pan_start_global_;
    scroll_->horizontalScrollBar()->setValue(pan_start_h_ - d.x());
    scroll_->verticalScrollBar()->setValue(pan_start_v_ - d.y());
    return;
  }
  if (!editor_->document().model().has_image()) return;
  const QPoint p = _to_img(event->pos());
  if (Tool* tool = editor_->current_tool()) tool->move(p, event->buttons());
  const auto& img = editor_->document().model().image();
  // p is already clamped into the picture, so the raw position must be tested too; otherwise a
  // drag outside would keep reporting an edge pixel.
  if (event->pos().x() < width() && event->pos().y() < height() &&
      event->pos().x() >= 0 && event->pos().y() >= 0 && p.x() < img.width && p.y() < img.height)
    editor_->_show_pixel(p.x(), p.y());
}

void ProcCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Checked before has_image, so a pan ends even if the picture went away meanwhile.
  if (panning_) {
    panning_ = false;
    setCursor(Qt::OpenHandCursor);
    return;
  }
  if (!editor_->document().model().has_image()) return;
  if (Tool* tool = editor_->current_tool()) tool->release(_to_img(event->pos()));
}

void ProcCanvas::leaveEvent(QEvent*) {
  editor_->_reset_pixel_labels();
  if (Tool* tool = editor_->current_tool()) tool->leave();
}

CanvasScroll::CanvasScroll(ImageProcessor* editor, ProcCanvas* canvas)
    : editor_(editor), canvas_(canvas) {
  // The canvas sets its own size from the zoom, so the scroll area must not stretch it.
  setWidgetResizable(false);
  setAlignment(Qt::AlignCenter);
  setFrameShape(QFrame::NoFrame);
  setStyleSheet(QString("QScrollArea { background: %1; border: none; }").arg(CANVAS_BG));
  viewport()->setStyleSheet(QString("background: %1;").arg(CANVAS_BG));
  viewport()->setAcceptDrops(true);
  setWidget(canvas_);
  canvas_->set_scroll(this);
}

void CanvasScroll::wheelEvent(QWheelEvent* event) {
  const int dy = event->angleDelta().y();
  if (dy == 0) {
    event->ignore();
    return;
  }
  // Subtracting the canvas position turns a viewport position into a canvas one: pointer x 100
  // with the canvas at -250 is canvas x 350.
  canvas_->zoom_at(dy, event->position().toPoint() - canvas_->pos());
  event->accept();
}

void CanvasScroll::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // Only the canvas without a picture takes its size from the viewport; with one, the size depends
  // on the zoom alone.
  if (!editor_->document().model().has_image()) canvas_->refresh();
}

}  // namespace tramelo::image_processor
