/*
 * Lays out the title row and turns mouse drags on it into moves of the top-level window. The
 * buttons are only created here; the owner reaches them through the accessors to connect clicks
 * and change their look. A press first asks the system to move the window and otherwise records a
 * grab offset, which mouse moves then use until the release clears the flag.
 */
#include "app/shell/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#include "app/look/pixmaps.h"
#include "core/config/app_config.h"
#include "core/config/build_info.h"

namespace tramelo::app {

namespace {
QPushButton* window_button(const QString& text, const char* name, const QString& tip,
                           QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setFixedSize(26, 26);
  b->setToolTip(tip);
  b->setCursor(Qt::PointingHandCursor);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}
}  // namespace

TitleBar::TitleBar(QWidget* parent) : QWidget(parent) {
  setObjectName("TitleBar");
  setAttribute(Qt::WA_StyledBackground);
  setFixedHeight(HEIGHT);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 14, 8);
  row->setSpacing(8);

  auto* icon = new QLabel(this);
  icon->setObjectName("TitleIcon");
  const QIcon app = app_icon();
  if (app.isNull()) {
    icon->setText("🧶");
  } else {
    icon->setPixmap(app.pixmap(20, 20));
  }
  icon->setFixedSize(20, 20);
  icon->setAlignment(Qt::AlignCenter);
  row->addWidget(icon);
  row->addSpacing(4);

  auto* name = new QLabel(core::APP_NAME, this);
  name->setObjectName("TitleName");
  row->addWidget(name);
  auto* version = new QLabel(QString("v") + QString::fromStdString(core::app_version_label()), this);
  version->setObjectName("TitleVersion");
  row->addWidget(version);
  // This stretch pushes the user and window buttons to the right edge.
  row->addStretch(1);
  row->addSpacing(10);

  user_btn_ = new QPushButton("👤", this);
  user_btn_->setObjectName("UserBtn");
  user_btn_->setFixedSize(28, 28);
  user_btn_->setToolTip("登录账号");
  user_btn_->setCursor(Qt::PointingHandCursor);
  user_btn_->setFocusPolicy(Qt::NoFocus);
  row->addWidget(user_btn_);
  row->addSpacing(2);

  min_btn_ = window_button("—", "WinBtn", "最小化", this);
  max_btn_ = window_button("□", "WinBtn", "最大化", this);
  // This tip assumes a tray; MainWindow::_build_tray replaces it when none is available.
  close_btn_ = window_button("✕", "WinBtnClose", "最小化到系统托盘（云备份继续运行）", this);
  row->addWidget(min_btn_);
  row->addWidget(max_btn_);
  row->addWidget(close_btn_);
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  manual_drag_ = false;
  // The system's own move keeps snapping and multi-screen behaviour; where the
  // window system offers none (no window manager), follow the mouse by hand.
  QWindow* handle = window()->windowHandle();
  if (!handle || !handle->startSystemMove()) {
    manual_drag_ = true;
    // Keeping this offset constant holds the grabbed spot under the pointer: pressed at (500, 300)
    // with the frame at (420, 290) it is (80, 10), so a pointer at (510, 305) puts the window at
    // (430, 295).
    drag_offset_ = event->globalPos() - window()->frameGeometry().topLeft();
  }
  event->accept();
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
  if (manual_drag_ && (event->buttons() & Qt::LeftButton) && !window()->isMaximized())
    window()->move(event->globalPos() - drag_offset_);
  QWidget::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
  manual_drag_ = false;
  QWidget::mouseReleaseEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit double_clicked();
  // The base class passes this on to mousePressEvent, so the second press can begin a drag too,
  // after double_clicked is emitted.
  QWidget::mouseDoubleClickEvent(event);
}

}  // namespace tramelo::app
