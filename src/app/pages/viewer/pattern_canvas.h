// The two picture widgets of the pattern viewer. A pattern's picture is a
// small bitmap in which every pixel is one stitch, so enlarging keeps hard
// pixel edges; only shrinking is filtered.
//
// PatternPreview: a card's thumbnail, scaled to fit, or placeholder stripes.
// PatternCanvas: one picture with zoom (0.25–8, the wheel steps ×1.15 about
// the centre) and unbounded panning by left-button drag; a hint line in place
// of a picture while there is none.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <optional>

namespace tramelo::app {

class PatternPreview : public QWidget {
  Q_OBJECT
 public:
  explicit PatternPreview(QWidget* parent = nullptr);
  void set_pixmap(const QPixmap& pixmap);
  const QPixmap& pixmap() const { return pixmap_; }

 protected:
  // Mouse events go on to the card that holds the preview.
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap pixmap_;
};

class PatternCanvas : public QWidget {
  Q_OBJECT
 public:
  static constexpr double MIN_ZOOM = 0.25;
  static constexpr double MAX_ZOOM = 8.0;
  static constexpr double WHEEL_STEP = 1.15;
  // Room left around a fitted picture.
  static constexpr int FIT_MARGIN = 40;

  explicit PatternCanvas(QWidget* parent = nullptr);

  void setHint(const std::optional<QString>& text);
  // Zoom back to 1.0 and pan to 0.
  void setPixmap(const QPixmap& pixmap);
  bool has_pixmap() const { return !pixmap_.isNull(); }
  void set_zoom(double z);
  void fit_zoom(int available_width, int available_height);

  double zoom() const { return zoom_; }
  QPoint pan() const { return pan_; }
  const std::optional<QString>& hint() const { return hint_; }
  const QPixmap& pixmap() const { return pixmap_; }
  // Where the picture is drawn, in widget pixels.
  QRect picture_rect() const;

 signals:
  void context_menu_requested(const QPoint& global_pos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct Drag {
    QPoint mouse;
    QPoint pan;
  };

  QPixmap pixmap_;
  double zoom_ = 1.0;
  QPoint pan_;
  std::optional<Drag> drag_;
  std::optional<QString> hint_;
};

}  // namespace tramelo::app
