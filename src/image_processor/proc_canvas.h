// The editor's drawing area: the picture on a dark background at a zoom of
// 0.2..32, hard-edged (nearest neighbour) unless smoothing is asked for or the
// zoom is below 1, a pixel grid from 6x, the tools' overlays, panning with the
// left button (or with no mode), wheel zoom about the pointer. The mouse goes
// in picture pixels to the active tool, which draws its overlay on top.
//
// Painting converts only the exposed part: at 32x a 4000 x 3000 picture costs
// no more per frame than a small one.
#pragma once

#include <QImage>
#include <QPoint>
#include <QScrollArea>
#include <QWidget>

#include <array>

#include "imaging/flood_fill.h"

namespace tramelo::image_processor {

class ImageProcessor;
class CanvasScroll;

// 0.2, 0.25, 1/3, 0.5, 0.66, 1, then every whole number 2..32.
extern const std::array<double, 37> ZOOM_LADDER;
// The neighbouring ladder value up (direction > 0) or down; z when none.
double _zoom_step(double z, int direction);

class ProcCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit ProcCanvas(ImageProcessor* editor);
  void set_scroll(CanvasScroll* scroll) { scroll_ = scroll; }

  double zoom() const { return zoom_; }
  void set_zoom(double z);
  // Applies the current zoom again after the picture changed.
  void refresh() { set_zoom(zoom_); }
  void fit(int viewport_width, int viewport_height);
  // One ladder step in (delta > 0) or out about `canvas_pos`; false when
  // nothing changed.
  bool zoom_at(int wheel_delta, QPoint canvas_pos);
  // Widget position to picture pixel, clamped into the picture.
  QPoint _to_img(QPoint position) const;

  void drop_display_cache() { display_ = QImage(); }
  // Converts `area` of the picture into the display again and repaints it
  // (the whole display is rebuilt on the next paint when the size changed).
  void update_display(const imaging::Rect& area);
  // Paints the part `exposed` of the canvas (what paintEvent does).
  void paint_exposed(QPainter& painter, const QRect& exposed);

  bool panning() const { return panning_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  const QImage& display();
  void start_pan(QPoint global);

  ImageProcessor* editor_;
  CanvasScroll* scroll_ = nullptr;
  double zoom_ = 1.0;
  QImage display_;  // the picture as RGB32, rebuilt after every change

  bool panning_ = false;
  QPoint pan_start_global_;
  int pan_start_h_ = 0, pan_start_v_ = 0;
};

// The scroll area around the canvas: the wheel zooms, and without a picture
// the canvas follows the viewport's size.
class CanvasScroll : public QScrollArea {
  Q_OBJECT
 public:
  CanvasScroll(ImageProcessor* editor, ProcCanvas* canvas);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  ImageProcessor* editor_;
  ProcCanvas* canvas_;
};

}  // namespace tramelo::image_processor
