/*
 * Paints a round button in its own always-on-top window and turns mouse input into moves and
 * signals. A left press stores the grab offset and stops any running snap, moves keep that offset
 * under the cursor, and the release calls snap(), which animates to the point snap_position picks.
 * The menu and the double click only emit signals, so what a key means is left to whoever connects
 * to them.
 */
#include "app/shell/floating_nav_button.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <algorithm>

#include "app/look/fonts.h"
#include "app/look/palette.h"
#include "app/look/pixmaps.h"

namespace tramelo::app {

namespace {

// Only the primary screen counts, so a button released on another monitor glides back to an edge
// of this one. The fixed rectangle keeps the arithmetic usable when there is no screen.
QRect available_area() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

// QRect::right() is left + width − 1; edges here are Python-style, one past.
int right_of(const QRect& r) { return r.x() + r.width(); }
int bottom_of(const QRect& r) { return r.y() + r.height(); }

QPixmap load_picture() {
  for (const QString& name : {QString("icon_preview.png")}) {
    const QString path = find_resource_file(name);
    if (!path.isEmpty()) {
      QPixmap pm(path);
      if (!pm.isNull()) return pm;
    }
  }
  const QIcon icon = app_icon();
  return icon.isNull() ? QPixmap() : icon.pixmap(128, 128);
}

}  // namespace

// In an area of 1920 × 1040 at (0, 0), a top-left of (1700, 300) has its centre at (1724, 324).
// The distances are left 1724, right 196, top 324 and bottom 716, so the result is (1872, 300).
QPoint snap_position(const QRect& area, const QPoint& top_left) {
  constexpr int S = FloatingNavButton::SIZE;
  const int cx = top_left.x() + S / 2;
  const int cy = top_left.y() + S / 2;
  const int d_left = cx - area.x();
  const int d_right = right_of(area) - cx;
  const int d_top = cy - area.y();
  const int d_bottom = bottom_of(area) - cy;
  // std::clamp needs its lower bound not to exceed the upper one. In an area smaller than the
  // button the inner max makes both equal, which pins the button to the area's top or left.
  const int y = std::clamp(cy - S / 2, area.y(), std::max(area.y(), bottom_of(area) - S));
  const int x = std::clamp(cx - S / 2, area.x(), std::max(area.x(), right_of(area) - S));
  // Strict comparisons in this order resolve ties left, right, top, bottom.
  int best = d_left;
  QPoint target(area.x(), y);
  if (d_right < best) best = d_right, target = QPoint(right_of(area) - S, y);
  if (d_top < best) best = d_top, target = QPoint(x, area.y());
  if (d_bottom < best) target = QPoint(x, bottom_of(area) - S);
  return target;
}

FloatingNavButton::FloatingNavButton(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint),
      picture_(load_picture()),
      move_anim_(new QPropertyAnimation(this, "pos", this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(SIZE, SIZE);
  setCursor(Qt::PointingHandCursor);
  setWindowTitle("Tramelo Pro Nav");
  move_anim_->setDuration(SNAP_MS);
  move_anim_->setEasingCurve(QEasingCurve::OutCubic);
  const QRect area = available_area();
  move(right_of(area) - SIZE - 4, area.height() / 2);
}

void FloatingNavButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setBrush(QColor(BRAND));
  p.setPen(QPen(QColor(255, 255, 255, 180), 2));
  // The 2 px pen is centred on the outline and reaches 1 px beyond it, so a 46 px circle at (1, 1)
  // just fills the 48 px widget.
  p.drawEllipse(QRectF(1, 1, 46, 46));
  if (!picture_.isNull()) {
    // Scaling happens in device pixels to stay sharp: at a ratio of 1.5 a square picture becomes
    // 57 px, and dividing by the ratio gives 38 logical px, drawn 5 px in from each side.
    const QPixmap pm = picture_.scaled(38 * devicePixelRatioF(), 38 * devicePixelRatioF(),
                                       Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QSizeF logical = QSizeF(pm.size()) / devicePixelRatioF();
    p.drawPixmap(QRectF((SIZE - logical.width()) / 2, (SIZE - logical.height()) / 2,
                        logical.width(), logical.height()),
                 pm, QRectF(pm.rect()));
    return;
  }
  p.setPen(Qt::white);
  p.setFont(ui_font_px(20, QFont::Bold));
  p.drawText(rect(), Qt::AlignCenter, "H");
}

QMenu* FloatingNavButton::menu() {
  if (menu_) return menu_;
  menu_ = new QMenu(this);
  menu_->setStyleSheet(
      QString("QMenu { background: %1; border: 1px solid %2; border-radius: 8px; padding: 4px; }"
              "QMenu::item { padding: 8px 28px 8px 32px; border-radius: 4px; color: #1E293B;"
              " font-size: 13px; }"
              "QMenu::item:selected { background: %3; color: %4; }"
              "QMenu::separator { height: 1px; background: %2; margin: 4px 8px; }")
          .arg(SURFACE, BORDER, BRAND_LIGHT, BRAND_DARK));
  const std::pair<const char*, const char*> entries[] = {{"📋  制版工作台", "workbench"},
                                                         {"🔍  花型查看器", "viewer"},
                                                         {"✨  AI画图", "ai"},
                                                         {"☁️  板子云备份", "cloudsync"},
                                                         {"📁  花型库", "library"},
                                                         {"📊  数据看板", "dashboard"},
                                                         {"⚙️  设置", "settings"}};
  for (const auto& [text, key] : entries) {
    QAction* a = menu_->addAction(QString::fromUtf8(text));
    a->setData(QString(key));
    // The lambda runs long after the loop has ended, so it captures its own copy of the key.
    const QString k = key;
    connect(a, &QAction::triggered, this, [this, k] { emit nav_requested(k); });
  }
  menu_->addSeparator();
  QAction* show = menu_->addAction("🖥️  显示主窗口");
  connect(show, &QAction::triggered, this, &FloatingNavButton::show_main_requested);
  return menu_;
}

void FloatingNavButton::snap() {
  // Starting from pos() lets a snap that interrupts another continue from where the button is now.
  move_anim_->stop();
  move_anim_->setStartValue(pos());
  move_anim_->setEndValue(snap_position(available_area(), pos()));
  move_anim_->start();
}

void FloatingNavButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A snap still running would keep setting the position and pull the button away from the
    // cursor.
    move_anim_->stop();
    press_offset_ = event->pos();
    dragging_ = true;
  } else if (event->button() == Qt::RightButton) {
    menu()->popup(event->globalPos());
  }
  event->accept();
}

void FloatingNavButton::mouseMoveEvent(QMouseEvent* event) {
  // Cursor minus grab offset gives the new top-left: grabbed at (10, 12) with the cursor at (500,
  // 300), the window goes to (490, 288).
  if (dragging_ && (event->buttons() & Qt::LeftButton)) move(event->globalPos() - press_offset_);
}

void FloatingNavButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && dragging_) {
    dragging_ = false;
    // A click without movement snaps too, which closes the 4 px gap of the starting position.
    snap();
  }
}

// The press handler is not called for the second press, so dragging_ stays false and the release
// that follows starts no snap.
void FloatingNavButton::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit show_main_requested();
}

}  // namespace tramelo::app
