/*
 * Builds the small labels, buttons and panels, mostly by giving each one the object name that the
 * application style sheet matches; colours and fonts are not set here, so renaming an object
 * changes its look. The tick for check boxes is instead painted by an event filter attached to the
 * box.
 */
#include "app/look/widgets.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tramelo::app {

QLabel* tag_label(const QString& text, const QString& kind, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QString name = kind;
  // "ok" gives "TagOk". An empty kind has no first character to change and yields plain "Tag".
  if (!name.isEmpty()) name[0] = name[0].toUpper();
  label->setObjectName("Tag" + name);
  return label;
}

QLabel* new_pill(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName("NewPill");
  return label;
}

static QPushButton* sized_button(const QString& text, const char* name, int height, int width,
                                 QWidget* parent) {
  auto* btn = new QPushButton(text, parent);
  btn->setObjectName(name);
  btn->setCursor(Qt::PointingHandCursor);
  btn->setFixedHeight(height);
  if (width > 0) btn->setFixedWidth(width);
  return btn;
}

QPushButton* ghost_btn(const QString& text, int height, int width, QWidget* parent) {
  return sized_button(text, "BtnGhost", height, width, parent);
}

QPushButton* brand_btn(const QString& text, int height, int width, QWidget* parent) {
  return sized_button(text, "BtnBrand", height, width, parent);
}

QPushButton* mini_btn(const QString& text, bool danger, QWidget* parent) {
  auto* btn = new QPushButton(text, parent);
  btn->setObjectName(danger ? "BtnMiniDanger" : "BtnMini");
  btn->setCursor(Qt::PointingHandCursor);
  return btn;
}

ClickLabel::ClickLabel(const QString& text, const QString& object_name, QWidget* parent)
    : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
  if (!object_name.isEmpty()) setObjectName(object_name);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the label cancels the click, as with a button.
  if (event->button() == Qt::LeftButton && rect().contains(event->pos())) emit clicked();
  QLabel::mouseReleaseEvent(event);
}

namespace {

class TickPainter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QCheckBox*>(watched);
    // The sendEvent below passes through this filter again; painting_ lets that inner event reach
    // the box instead of recursing.
    if (!box || event->type() != QEvent::Paint || !box->isChecked() || painting_) return false;
    // Let the box paint itself first, then draw the tick over it.
    painting_ = true;
    QCoreApplication::sendEvent(box, event);
    painting_ = false;
    QPainter p(box);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The width scales both directions: at width 20 the tick runs from (5.6, 11.6) through (9.2,
    // 14.4) to (14.8, 6.4).
    const qreal w = box->width();
    QPainterPath path({0.28 * w, 0.58 * w});
    path.lineTo(0.46 * w, 0.72 * w);
    path.lineTo(0.74 * w, 0.32 * w);
    p.drawPath(path);
    // The box has already handled this event; passing it on would paint the box over the tick.
    return true;
  }

 private:
  bool painting_ = false;
};

}  // namespace

void _paint_checkbox_tick(QCheckBox* box) {
  if (!box) return;
  box->installEventFilter(new TickPainter(box));
}

// The layout pointer must not be null, as it is written unconditionally. Rows the caller appends
// land below the title.
QFrame* titled_panel(QWidget* parent, int spacing, QVBoxLayout** layout, const QString& title) {
  auto* frame = new QFrame(parent);
  frame->setObjectName("Panel");
  auto* l = new QVBoxLayout(frame);
  l->setContentsMargins(14, 12, 14, 12);
  l->setSpacing(spacing);
  auto* t = new QLabel(title, frame);
  t->setObjectName("PanelTitle");
  l->addWidget(t);
  *layout = l;
  return frame;
}

}  // namespace tramelo::app
