#include "app/pages/workbench/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

namespace tramelo::app {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  // Ignored: the layout decides the width, never the text.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setTextFormat(Qt::PlainText);
  set_full_text(text);
}

void ElidedLabel::set_full_text(const QString& text) {
  full_ = text;
  elide();
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A style sheet applied later changes the font, and with it what fits.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void ElidedLabel::elide() {
  const int room = contentsRect().width();
  const QString shown = room > 0 ? fontMetrics().elidedText(full_, Qt::ElideRight, room) : full_;
  if (shown != text()) QLabel::setText(shown);
  setToolTip(full_);
}

}  // namespace tramelo::app
