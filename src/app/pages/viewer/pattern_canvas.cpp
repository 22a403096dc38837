/*
 * Paints two picture widgets from the pixmap they hold; each setter changes state and schedules a
 * repaint, and the paint event reads that state back. On the canvas, wheel and fit end in the same
 * clamped zoom, while press, move and release share one optional drag record that exists only
 * during a drag. Zoom and pan meet in picture_rect, which the painting also uses, so the rectangle
 * reported is the one drawn.
 */
#include "app/pages/viewer/pattern_canvas.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "app/look/palette.h"

namespace tramelo::app {

namespace {
constexpr const char* STRIPE_EVEN = "#818CF8";
constexpr const char* STRIPE_ODD = "#C4B5FD";
constexpr const char* FRAME = "#CBD5E1";
}  // namespace

// ---- PatternPreview ----

PatternPreview::PatternPreview(QWidget* parent) : QWidget(parent) {}

void PatternPreview::set_pixmap(const QPixmap& pixmap) {
  pixmap_ = pixmap;
  update();
}

void PatternPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(SURFACE_DARK));
  const int w = width(), h = height();
  if (!pixmap_.isNull()) {
    const QPixmap scaled =
        pixmap_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.drawPixmap((w - scaled.width()) / 2, (h - scaled.height()) / 2, scaled);
    return;
  }
  // Each band is inset by one pixel above and below, so two pixels of the dark ground separate
  // neighbours: a height of 120 gives 4 bands of 30, each filled 28 high.
  const int n = h < 60 ? 3 : 4;
  const double bh = static_cast<double>(h) / n;
  for (int r = 0; r < n; ++r)
    p.fillRect(QRect(1, static_cast<int>(r * bh) + 1, w - 2, static_cast<int>(bh) - 2),
               QColor(r % 2 == 0 ? STRIPE_EVEN : STRIPE_ODD));
}

// ---- PatternCanvas ----

PatternCanvas::PatternCanvas(QWidget* parent) : QWidget(parent) {}

void PatternCanvas::setHint(const std::optional<QString>& text) {
  hint_ = text;
  update();
}

// Resetting zoom and pan keeps a new picture from inheriting the previous one's view. A null
// pixmap makes the canvas show the hint again.
void PatternCanvas::setPixmap(const QPixmap& pixmap) {
  pixmap_ = pixmap;
  zoom_ = 1.0;
  pan_ = {};
  update();
}

void PatternCanvas::set_zoom(double z) {
  zoom_ = std::clamp(z, MIN_ZOOM, MAX_ZOOM);
  update();
}

// The tighter direction decides: a 200 × 100 picture in 440 × 340 allows 400 / 200 = 2 and 300 /
// 100 = 3, so the zoom becomes 2. Without a picture only the pan is cleared.
void PatternCanvas::fit_zoom(int available_width, int available_height) {
  pan_ = {};
  if (has_pixmap()) {
    const int pw = pixmap_.width(), ph = pixmap_.height();
    if (pw <= 0 || ph <= 0) {
      zoom_ = 1.0;
    } else {
      double z = std::min(static_cast<double>(available_width - FIT_MARGIN) / pw,
                          static_cast<double>(available_height - FIT_MARGIN) / ph);
      // A canvas narrower or lower than the margin has no room to fit into.
      if (z <= 0) z = 1.0;
      zoom_ = std::clamp(z, MIN_ZOOM, MAX_ZOOM);
    }
  }
  update();
}

// Pan shifts the centred picture and is not scaled by the zoom. For a 100 × 50 picture at zoom 2
// in a 400 × 300 widget with pan (10, 0), the result is 200 × 100 at (110, 100). The minimum of 1
// keeps a tiny picture visible when 3 pixels at 0.25 would truncate to 0.
QRect PatternCanvas::picture_rect() const {
  if (!has_pixmap()) return {};
  const int dw = std::max(1, static_cast<int>(pixmap_.width() * zoom_));
  const int dh = std::max(1, static_cast<int>(pixmap_.height() * zoom_));
  const double ox = (width() - dw) / 2.0 + pan_.x();
  const double oy = (height() - dh) / 2.0 + pan_.y();
  return {static_cast<int>(ox), static_cast<int>(oy), dw, dh};
}

void PatternCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (has_pixmap()) {
    const QRect target = picture_rect();
    p.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 1.0);
    p.drawPixmap(target, pixmap_);
    // A one-pixel outline reaches one pixel past its rectangle on the right and bottom, hence the
    // reduced size below.
    p.setPen(QColor(FRAME));
    p.setBrush(Qt::NoBrush);
    // A cosmetic 1-pixel frame around the same rectangle.
    p.drawRect(target.adjusted(0, 0, -1, -1));
    return;
  }
  if (hint_) {
    QFont f = font();
    f.setPointSize(11);
    p.setFont(f);
    p.setPen(QColor(TEXT_LIGHT));
    p.drawText(rect(), Qt::AlignCenter, *hint_);
  }
}

// One step per event, whatever its size: fast wheels would otherwise jump
// straight to the limits.
void PatternCanvas::wheelEvent(QWheelEvent* event) {
  const int dy = event->angleDelta().y();
  if (dy == 0) return;
  // From 1.0 the fifteenth step up is cut to 8; a step down from there gives about 6.96, not the
  // value before the cut.
  set_zoom(dy > 0 ? zoom_ * WHEEL_STEP : zoom_ * (1.0 / WHEEL_STEP));
  event->accept();
}

void PatternCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && has_pixmap()) {
    drag_ = Drag{event->pos(), pan_};
    setCursor(Qt::ClosedHandCursor);
  }
}

void PatternCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!drag_) return;
  // Measured from the press point rather than the last move, so nothing accumulates: pressed at
  // (100, 100) with pan (5, 0), a move to (130, 90) gives (35, -10).
  pan_ = drag_->pan + (event->pos() - drag_->mouse);
  update();
}

void PatternCanvas::mouseReleaseEvent(QMouseEvent*) {
  if (!drag_) return;
  drag_.reset();
  setCursor(Qt::ArrowCursor);
}

void PatternCanvas::contextMenuEvent(QContextMenuEvent* event) {
  emit context_menu_requested(event->globalPos());
}

}  // namespace tramelo::app
