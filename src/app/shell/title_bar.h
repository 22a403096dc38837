// The drawn title bar of the frameless main window: icon, name, version, the
// user button and the three window buttons. Dragging it moves the window.
#pragma once

#include <QPoint>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tramelo::app {

class TitleBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int HEIGHT = 42;
  explicit TitleBar(QWidget* parent = nullptr);

  QPushButton* user_btn() const { return user_btn_; }
  QPushButton* min_btn() const { return min_btn_; }
  QPushButton* max_btn() const { return max_btn_; }
  QPushButton* close_btn() const { return close_btn_; }

 signals:
  void double_clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QPushButton* user_btn_;
  QPushButton* min_btn_;
  QPushButton* max_btn_;
  QPushButton* close_btn_;
  // Where the press grabbed the window, when the system could not move it.
  QPoint drag_offset_;
  bool manual_drag_ = false;
};

}  // namespace tramelo::app
