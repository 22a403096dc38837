// The editor's drawing area: the picture on a dark background at a zoom of
// 0.2..32, hard-edged (nearest neighbour) unless smoothing is asked for or the
// zoom is below 1, a pixel grid from 6x, the tools' overlays, panning with the
// left button, wheel zoom about the pointer, and the canvas cancel cascade.
//
// Painting converts only the exposed part: at 32x a 4000 x 3000 picture costs
// no more per frame than a small one.
#pragma once

#include <QImage>
#include <QPoint>
#include <QScrollArea>
#include <QWidget>

#include <array>
#include <optional>

#include "imaging/flood_fill.h"
#include "imaging/pixel_text.h"
#include "imaging/rgb_image.h"

namespace tramelo::image_processor {

class ImageProcessor;
class CanvasScroll;

// 0.2, 0.25, 1/3, 0.5, 0.66, 1, then every whole number 2..32.
extern const std::array<double, 37> ZOOM_LADDER;
// The neighbouring ladder value up (direction > 0) or down; z when none.
double _zoom_step(double z, int direction);

// The select tool's stages (its tool fills them in).
enum class SelectionStage { None, Dragging, Selected };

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
  // The canvas cancel cascade (right press, and Esc within a mode).
  void _cancel_mode();

  void drop_display_cache() { display_ = QImage(); }
  // Converts `area` of the picture into the display again and repaints it
  // (the whole display is rebuilt on the next paint when the size changed).
  void update_display(const imaging::Rect& area);
  // Paints the part `exposed` of the canvas (what paintEvent does).
  void paint_exposed(QPainter& painter, const QRect& exposed);

  bool panning() const { return panning_; }
  bool stroke_in_progress() const { return stroke_area_.has_value(); }
  SelectionStage selection_stage() const { return selection_stage_; }
  void set_selection_stage(SelectionStage s) { selection_stage_ = s; }
  bool floating_copy() const { return floating_copy_; }
  void end_floating_copy();
  bool floating_array() const { return floating_array_; }
  void end_floating_array() { floating_array_ = false; }
  bool rubber_band() const { return rubber_start_.has_value(); }

  // ---- the tools' interaction state (canvas_tools.cpp) ----
  // The floating copy of the select tool: `grab` is the pixel of the copy
  // under the mouse, `position` its top-left pixel.
  void start_floating_copy(QPoint grab, QPoint position, const imaging::RgbImage& copy);
  QPoint floating_copy_position() const { return copy_pos_; }
  QPoint floating_copy_grab() const { return copy_grab_; }
  const std::optional<imaging::Rect>& array_source() const { return array_source_; }
  void clear_array_source();
  const imaging::RgbImage& array_pixels() const { return array_pixels_; }
  QPoint array_position() const { return array_pos_; }
  // The rendered pixel text that follows the mouse in `text` mode.
  void set_pixel_text(std::optional<imaging::PixelText> text);
  const std::optional<imaging::PixelText>& pixel_text() const { return pixel_text_; }
  bool text_preview_shown() const { return text_preview_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  const QImage& display();
  void start_pan(QPoint global);
  // The tools' mouse actions and overlays (canvas_tools.cpp).
  void tool_press(QPoint pixel);
  void tool_move(QPoint pixel, QMouseEvent* event);
  void tool_release(QPoint pixel);
  void paint_tool_overlays(QPainter& painter);
  void select_press(QPoint p);
  void array_press(QPoint p);
  // Stamps the brush's dot into the picture and widens the stroke's area.
  void stamp(QPoint p);

  ImageProcessor* editor_;
  CanvasScroll* scroll_ = nullptr;
  double zoom_ = 1.0;
  QImage display_;  // the picture as RGB32, rebuilt after every change

  bool panning_ = false;
  QPoint pan_start_global_;
  int pan_start_h_ = 0, pan_start_v_ = 0;

  std::optional<QPoint> rubber_start_, rubber_now_;
  // The area a brush stroke in progress has painted so far.
  std::optional<imaging::Rect> stroke_area_;
  SelectionStage selection_stage_ = SelectionStage::None;
  bool floating_copy_ = false;
  bool floating_array_ = false;
  bool array_pos_set_ = false;
  bool copy_pos_set_ = false;
  bool text_preview_ = false;

  std::optional<QPoint> last_stamp_;
  QPoint copy_grab_, copy_pos_;
  QImage copy_image_;
  std::optional<imaging::Rect> array_source_;
  imaging::RgbImage array_pixels_;
  QImage array_image_;
  QPoint array_grab_, array_pos_;
  std::optional<imaging::PixelText> pixel_text_;
  QImage text_image_;
  QPoint text_pos_;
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
