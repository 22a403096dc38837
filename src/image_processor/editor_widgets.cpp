/*
 * Builds labels and number boxes with their look already set; ownership follows Qt's parent rule.
 */
#include "image_processor/editor_widgets.h"

#include <QLabel>
#include <QSpinBox>

#include "image_processor/editor_look.h"

namespace tramelo::image_processor {

QLabel* text_label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QString("font-size: 12px; color: %1;").arg(TEXT));
  return l;
}

QSpinBox* number_box(int lo, int hi, int value, QWidget* parent, int width) {
  auto* b = new QSpinBox(parent);
  // The range must come before the value: QSpinBox starts at 0 to 99, so 300 would be cut to 99.
  b->setRange(lo, hi);
  b->setValue(value);
  b->setAlignment(Qt::AlignCenter);
  b->setFixedWidth(width);
  return b;
}

}  // namespace tramelo::image_processor
