/*
 * Builds a column of clickable entries and lets a small tab fold it down to icons. A left click on
 * an entry emits its key, which the sidebar passes on as nav_selected; marking the active entry is
 * left to whoever calls set_active. The tab belongs to the window given to attach_toggle, so no
 * layout here places it: width steps, moves and resizes of the sidebar each call place_toggle.
 */
#include "app/shell/sidebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/look/fonts.h"
#include "app/look/palette.h"
#include "app/look/pixmaps.h"

namespace tramelo::app {

namespace {
// Qt does not re-evaluate property selectors when a dynamic property changes, so unpolishing and
// polishing again makes the style sheet look at it anew.
void restyle(QWidget* w) {
  w->style()->unpolish(w);
  w->style()->polish(w);
  w->update();
}
}  // namespace

// ---- NavItem ----

NavItem::NavItem(const QString& key, const QString& icon_text, const QPixmap& icon_pixmap,
                 const QString& text, QWidget* parent)
    : QWidget(parent), key_(key) {
  setObjectName("NavItem");
  setAttribute(Qt::WA_StyledBackground);
  setCursor(Qt::PointingHandCursor);
  setProperty("active", "false");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(13, 9, 13, 9);
  row->setSpacing(10);
  icon_ = new QLabel(this);
  icon_->setObjectName("NavIcon");
  icon_->setFixedWidth(18);
  icon_->setAlignment(Qt::AlignCenter);
  if (icon_pixmap.isNull()) {
    icon_->setText(icon_text);
  } else {
    icon_->setPixmap(icon_pixmap);
  }
  text_ = new QLabel(text, this);
  text_->setObjectName("NavItemText");
  badge_ = new QLabel(this);
  badge_->setObjectName("NavBadge");
  badge_->hide();
  row->addWidget(icon_);
  row->addWidget(text_);
  row->addWidget(badge_);
  row->addStretch(1);
}

void NavItem::set_badge(const QString& text) {
  badge_->setText(text);
  // The text is stored even while compact, so set_compact can bring the badge back on expanding.
  badge_->setVisible(!text.isEmpty() && !compact_);
}

void NavItem::set_active(bool active) {
  setProperty("active", active ? "true" : "false");
  restyle(this);
  // Style sheet rules can reach the labels through the parent's property, so they are refreshed
  // too.
  restyle(text_);
  restyle(badge_);
}

bool NavItem::is_active() const { return property("active").toString() == "true"; }

void NavItem::set_compact(bool compact) {
  compact_ = compact;
  text_->setVisible(!compact);
  badge_->setVisible(!compact && !badge_->text().isEmpty());
  // Collapsed, the tooltip names the entry; expanded, the entry's own returns.
  if (compact && !compact_tip_set_) {
    // The flag keeps a repeated compact call from saving the entry's name as its own tip. For the
    // library entry, 花型库 shows while collapsed and 开发中，敬请期待 returns afterwards.
    own_tip_ = toolTip();
    compact_tip_set_ = true;
    setToolTip(text_->text());
  } else if (!compact && compact_tip_set_) {
    compact_tip_set_ = false;
    setToolTip(own_tip_);
  }
}

void NavItem::mouseReleaseEvent(QMouseEvent* event) {
  // The release goes to the widget that was pressed, even when the pointer has left it, so the
  // rect check lets a user cancel by dragging away.
  if (event->button() == Qt::LeftButton && rect().contains(event->pos())) emit activated(key_);
  QWidget::mouseReleaseEvent(event);
}

// ---- SideToggleBtn ----

SideToggleBtn::SideToggleBtn(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(18, 36);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setText("›");
}

void SideToggleBtn::enterEvent(QEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void SideToggleBtn::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void SideToggleBtn::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel of inset puts the 1-pixel outline on whole pixels: at 18 wide, the right edge at
  // 17.5 is stroked from 17 to 18.
  const qreal w = width() - 0.5, h = height() - 0.5, r = 6;
  // The left side is open: it lies on the sidebar's border.
  QPainterPath fill;
  fill.moveTo(0, 0.5);
  fill.lineTo(w - r, 0.5);
  fill.quadTo(w, 0.5, w, 0.5 + r);
  fill.lineTo(w, h - r);
  fill.quadTo(w, h, w - r, h);
  fill.lineTo(0, h);
  p.fillPath(fill, QColor(hovered_ ? BRAND_LIGHT : SURFACE));
  p.setPen(QPen(QColor(hovered_ ? BRAND : BORDER), 1));
  p.drawPath(fill);  // the path is not closed: no line along the left edge
  p.setPen(QColor(hovered_ ? BRAND : TEXT_LIGHT));
  p.setFont(ui_font_px(12));
  p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- Sidebar ----

Sidebar::Sidebar(QWidget* parent) : QFrame(parent), width_anim_(new QVariantAnimation(this)) {
  setObjectName("Sidebar");
  setFixedWidth(EXPANDED_WIDTH);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 12, 0, 12);
  col->setSpacing(0);

  auto section = [&](const QString& title) {
    auto* label = new QLabel(title, this);
    label->setObjectName("NavSection");
    label->setContentsMargins(16, 6, 0, 4);
    sections_ << label;
    col->addWidget(label);
    col->addSpacing(2);
  };
  section("核心功能");
  add_item("workbench", "📋", {}, "制版工作台");
  add_item("viewer", "🔍", {}, "花型查看器");
  add_item("ai", "✨", {}, "AI画图");
  add_item("cloudsync", {}, make_cloud_pixmap(), "板子云备份");
  NavItem* library = add_item("library", "📁", {}, "花型库");
  library->text_label()->setStyleSheet("color: #BCC1CC;");
  library->setToolTip("开发中，敬请期待");
  section("其他");
  add_item("dashboard", "📊", {}, "数据看板");
  add_item("settings", "⚙️", {}, "设置");
  col->addStretch(1);

  width_anim_->setDuration(ANIMATION_MS);
  width_anim_->setEasingCurve(QEasingCurve::InOutCubic);
  connect(width_anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    setFixedWidth(v.toInt());
    place_toggle();
  });
}

// Entries are appended to the sidebar's layout in call order, so the layout must be set first.
NavItem* Sidebar::add_item(const QString& key, const QString& icon, const QPixmap& pixmap,
                           const QString& text) {
  auto* item = new NavItem(key, icon, pixmap, text, this);
  connect(item, &NavItem::activated, this, &Sidebar::nav_selected);
  items_ << item;
  layout()->addWidget(item);
  return item;
}

NavItem* Sidebar::item(const QString& key) const {
  for (NavItem* i : items_)
    if (i->key() == key) return i;
  return nullptr;
}

// Call once, with an ancestor of the sidebar, because place_toggle maps coordinates through that
// parent.
void Sidebar::attach_toggle(QWidget* window) {
  toggle_ = new SideToggleBtn(window);
  connect(toggle_, &QAbstractButton::clicked, this, &Sidebar::toggle);
  place_toggle();
  toggle_->show();
}

void Sidebar::toggle() {
  collapsed_ = !collapsed_;
  for (NavItem* i : items_) i->set_compact(collapsed_);
  for (QLabel* s : sections_) s->setVisible(!collapsed_);
  if (toggle_) toggle_->setText(collapsed_ ? "‹" : "›");
  width_anim_->stop();
  // Starting from the current width lets a click in mid-animation turn back without a jump: at 130
  // while collapsing, the next run goes from 130 to 210.
  width_anim_->setStartValue(width());
  width_anim_->setEndValue(collapsed_ ? COLLAPSED_WIDTH : EXPANDED_WIDTH);
  width_anim_->start();
}

void Sidebar::place_toggle() {
  if (!toggle_) return;
  QWidget* window = toggle_->parentWidget();
  const QPoint top_right = mapTo(window, QPoint(width(), 0));
  // 9 is half the tab's width, so it straddles the edge: with the sidebar at x 0 and 210 wide, it
  // covers 201 to 219. A height of 600 puts it (600 - 36) / 2 = 282 below the top.
  toggle_->move(top_right.x() - 9, top_right.y() + (height() - toggle_->height()) / 2);
  toggle_->raise();
}

void Sidebar::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  place_toggle();
}

void Sidebar::moveEvent(QMoveEvent* event) {
  QFrame::moveEvent(event);
  place_toggle();
}

}  // namespace tramelo::app
