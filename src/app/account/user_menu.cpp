/*
 * Builds the account popup and closes it on an outside click. open_at shows it and installs an
 * application-wide event filter; the filter closes it when a mouse button is released elsewhere.
 * Every way of closing ends in hideEvent, which records the time, removes the filter and emits
 * finished, so the owner can react in one place.
 */
#include "app/account/user_menu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <iostream>

#include "app/account/mask_username.h"
#include "app/look/pixmaps.h"
#include "app/shell/main_window.h"
#include "core/config/app_config.h"
#include "core/config/build_info.h"

namespace tramelo::app {

namespace {

// Shared by all menus and kept after a menu is deleted, so the reopen guard still works then. 0
// means none has closed yet.
double g_last_closed = 0;

const char* ROW_STYLE =
    "QPushButton { background: transparent; border: none; border-radius: 8px; font-size: 13px;"
    " color: #3A3F4B; text-align: left; padding: 0 10px; }"
    "QPushButton:hover { background: #F6F4FF; }";

}  // namespace

// The clock starts at the first call, so only differences between readings have a meaning. With a
// close at 5.00, a click at 5.10 falls within the 0.18-second guard and one at 5.20 does not.
double UserMenu::monotonic_now() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  // Offset by one second so a reading is never 0, which means "never closed".
  return 1.0 + clock.nsecsElapsed() / 1e9;
}

double UserMenu::last_closed() { return g_last_closed; }

UserMenu::UserMenu(MainWindow* window, cloud_client::CloudClient* client)
    : QWidget(window, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      window_(window),
      client_(client) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedWidth(WIDTH);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new QFrame(this);
  card->setObjectName("UserMenuCard");
  card->setStyleSheet(
      "#UserMenuCard { background: white; border: 1px solid #ECECF1; border-radius: 14px; }");
  outer->addWidget(card);
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(18, 18, 18, 14);
  col->setSpacing(10);

  auto* head = new QHBoxLayout();
  head->setSpacing(12);
  auto* avatar = new QLabel(card);
  avatar->setPixmap(make_avatar_pixmap(42));
  avatar->setFixedSize(42, 42);
  head->addWidget(avatar);
  name_ = new QLabel(card);
  name_->setStyleSheet("font-size: 15px; font-weight: 600; color: #1F2430;");
  head->addWidget(name_, 1);
  col->addLayout(head);
  auto* line = new QFrame(card);
  line->setFixedHeight(1);
  line->setStyleSheet("background: #F1F1F4;");
  col->addWidget(line);

  struct Row {
    const char* icon;
    const char* label;
    QString right;
  };
  const Row table[] = {{"👤", "账号管理", {}},    {"✉️", "消息通知", "3"},
                       {"🎨", "主题设置", "亮色"}, {"🔄", "检查更新", QString::fromStdString(core::app_version_label())},
                       {"📖", "使用帮助", {}},    {"💬", "联系我们", {}}};
  for (const Row& r : table) {
    QString text = QString("%1   %2").arg(r.icon, r.label);
    if (!r.right.isEmpty()) text += "        " + r.right;
    auto* b = new QPushButton(text, card);
    b->setFixedHeight(38);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(ROW_STYLE);
    const QString label = r.label;
    // Exceptions are caught here because they must not pass through Qt's event loop.
    connect(b, &QPushButton::clicked, this, [this, label] {
      try {
        if (label == "检查更新") {
          close();
          if (window_) window_->check_for_updates(false);
        } else {
          notice(label);
        }
      } catch (const std::exception& e) {
        std::cerr << "user menu: " << e.what() << std::endl;
      } catch (...) {
        std::cerr << "user menu: unknown error" << std::endl;
      }
    });
    rows_ << b;
    col->addWidget(b);
  }
  col->addSpacing(4);
  logout_ = new QPushButton("退出登录", card);
  logout_->setFixedHeight(36);
  logout_->setCursor(Qt::PointingHandCursor);
  logout_->setStyleSheet(
      "QPushButton { background: #FDF2F2; color: #DC2626; border: 1px solid #FBD5D5;"
      " border-radius: 9px; font-size: 13px; } QPushButton:hover { background: #FBE3E3; }");
  // logged_out_ must be set before close(): closing emits finished, and the slot connected to it
  // reads the flag to decide whether to discard the menu.
  connect(logout_, &QPushButton::clicked, this, [this] {
    if (client_) client_->logout();
    logged_out_ = true;
    close();
  });
  col->addWidget(logout_);
  // Fills in the name before the height is fixed, so the size hint includes it.
  refresh_identity(client);
  setFixedHeight(sizeHint().height());
}

// A menu deleted while open does not reach this class's hideEvent, so the filter is removed here.
UserMenu::~UserMenu() {
  if (watching_) qApp->removeEventFilter(this);
}

void UserMenu::notice(const QString& label) {
  close();
  if (window_) window_->toast(label + " 功能开发中，敬请期待");
}

void UserMenu::refresh_identity(cloud_client::CloudClient* client) {
  client_ = client;
  name_->setText(client_ ? mask_username(QString::fromStdString(client_->username())) : QString());
}

QString UserMenu::shown_name() const { return name_->text(); }

void UserMenu::open_at(QWidget* anchor) {
  winId();  // the native window exists before the first show: no jump
  const QPoint bottom_left = anchor->mapToGlobal(QPoint(0, anchor->height()));
  // Puts the menu's right edge 6 pixels beyond the anchor's. For an anchor at x 1000 and 32 wide,
  // x is 1000 + 32 - 300 + 6 = 738, and the menu ends at 1038.
  move(bottom_left.x() + anchor->width() - width() + 6, bottom_left.y() + 6);
  show();
  raise();
  activateWindow();
  if (!watching_) {
    qApp->installEventFilter(this);
    watching_ = true;
  }
}

// Sees the events of the whole application but does not consume the release, so the widget under
// the mouse still gets its click. The isVisible test ignores releases once the menu is closed.
bool UserMenu::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && isVisible()) {
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPos();
    if (!frameGeometry().contains(global)) close();
  }
  return QWidget::eventFilter(watched, event);
}

void UserMenu::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  g_last_closed = monotonic_now();
  if (watching_) {
    qApp->removeEventFilter(this);
    watching_ = false;
  }
  // Emitted last, when the time and the filter are settled, because a slot may schedule this menu
  // for deletion.
  emit finished();
}

}  // namespace tramelo::app
