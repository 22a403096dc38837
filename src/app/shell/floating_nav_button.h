// The small round button that floats on the desktop while the program runs,
// also when the main window sits in the tray: drag it anywhere and it snaps to
// the nearest screen edge; right-click for a navigation menu.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QMenu;
class QPropertyAnimation;

namespace tramelo::app {

// Where a 48 × 48 button whose top-left is `top_left` snaps to within `area`:
// the edge nearest to its centre, ties going left, right, top, bottom.
QPoint snap_position(const QRect& area, const QPoint& top_left);

class FloatingNavButton : public QWidget {
  Q_OBJECT
 public:
  static constexpr int SIZE = 48;
  static constexpr int SNAP_MS = 200;

  explicit FloatingNavButton(QWidget* parent = nullptr);

  // The right-click menu (built on demand, kept).
  QMenu* menu();
  // Snaps from the current place, animated.
  void snap();

 signals:
  void nav_requested(const QString& key);
  void show_main_requested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QPixmap picture_;
  QPoint press_offset_;
  bool dragging_ = false;
  QMenu* menu_ = nullptr;
  QPropertyAnimation* move_anim_;
};

}  // namespace tramelo::app
