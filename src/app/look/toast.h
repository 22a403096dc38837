// The transient message at the bottom right of the main window. Messages that
// arrive while one shows wait their turn; at most 3 wait, the oldest waiting
// one giving way to a newer one.
#pragma once

#include <QLabel>
#include <QStringList>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;

namespace tramelo::app {

class Toast : public QLabel {
  Q_OBJECT
 public:
  static constexpr int MAX_WAITING = 3;
  static constexpr int FADE_MS = 220;
  static constexpr int GAP_MS = 150;
  static constexpr int DEFAULT_MS = 2000;
  static constexpr int MARGIN = 24;

  explicit Toast(QWidget* parent);

  void show_message(const QString& text, int ms = DEFAULT_MS);
  // Keeps the toast 24 pixels from the parent's bottom-right corner.
  void reposition();

  const QStringList& waiting() const { return queue_; }
  // True from display until hidden after the fade-out.
  bool on_screen() const { return isVisible(); }

 signals:
  // A message went on screen.
  void displayed(const QString& text);

 private:
  void display(const QString& text, int ms);
  void fade_out();
  void after_hidden();

  QStringList queue_;
  QGraphicsOpacityEffect* opacity_;
  QPropertyAnimation* fade_;
  QTimer* hold_;
  bool fading_out_ = false;
};

}  // namespace tramelo::app
