/*
 * Shows one message at a time: display() fades it in and starts the hold timer, whose timeout
 * starts fade_out(), whose end runs after_hidden(). That last step hides the label and, after a
 * short gap, shows the next queued text. A queued text does not keep its own duration.
 */
#include "app/look/toast.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>

namespace tramelo::app {

Toast::Toast(QWidget* parent)
    : QLabel(parent),
      opacity_(new QGraphicsOpacityEffect(this)),
      fade_(new QPropertyAnimation(opacity_, "opacity", this)),
      hold_(new QTimer(this)) {
  setObjectName("Toast");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGraphicsEffect(opacity_);
  opacity_->setOpacity(0.0);
  fade_->setDuration(FADE_MS);
  hold_->setSingleShot(true);
  connect(hold_, &QTimer::timeout, this, &Toast::fade_out);
  // Both fades end with this signal; the flag keeps the end of a fade-in from hiding the message.
  connect(fade_, &QPropertyAnimation::finished, this, [this] {
    if (fading_out_) after_hidden();
  });
  hide();
}

void Toast::show_message(const QString& text, int ms) {
  if (isVisible()) {
    queue_.append(text);
    // With A, B and C waiting, a new D drops A and leaves B, C, D.
    if (queue_.size() > MAX_WAITING) queue_.removeFirst();
    return;
  }
  display(text, ms);
}

void Toast::reposition() {
  if (!parentWidget()) return;
  const QSize area = parentWidget()->size();
  move(area.width() - width() - MARGIN, area.height() - height() - MARGIN);
}

void Toast::display(const QString& text, int ms) {
  fade_->stop();
  fading_out_ = false;
  setText(text);
  adjustSize();
  reposition();
  opacity_->setOpacity(0.0);
  show();
  raise();
  // A page built after the toast can cover it; raise once more when the
  // current event has been handled.
  QTimer::singleShot(50, this, [this] { raise(); });
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  fade_->start();
  hold_->start(ms);
  emit displayed(text);
}

void Toast::fade_out() {
  fade_->stop();
  // Starting from the current opacity avoids a jump when the hold time is shorter than the
  // fade-in.
  fade_->setStartValue(opacity_->opacity());
  fade_->setEndValue(0.0);
  fading_out_ = true;
  fade_->start();
}

void Toast::after_hidden() {
  fading_out_ = false;
  hide();
  if (queue_.isEmpty()) return;
  const QString next = queue_.takeFirst();
  QTimer::singleShot(GAP_MS, this, [this, next] {
    // A message sent during the gap was shown at once; this one waits again.
    show_message(next, DEFAULT_MS);
  });
}

}  // namespace tramelo::app
