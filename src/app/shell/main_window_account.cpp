// The account state shown in the title bar, the login entry points and the
// check of a saved login at start-up.
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "app/look/pixmaps.h"
#include "app/shell/main_window.h"
#include "app/shell/title_bar.h"

namespace tramelo::app {

void MainWindow::set_account(AccountHooks hooks) {
  account_ = std::move(hooks);
  _update_login_ui();
}

bool MainWindow::is_logged_in() const { return account_.is_logged_in && account_.is_logged_in(); }

void MainWindow::_update_login_ui() {
  QPushButton* btn = title_bar_->user_btn();
  if (is_logged_in()) {
    btn->setText({});
    btn->setIcon(QIcon(make_avatar_pixmap(28)));
    btn->setIconSize({28, 28});
    const QString name = account_.masked_user_name ? account_.masked_user_name() : QString();
    btn->setToolTip("已登录：" + name);
    btn->setStyleSheet("background: transparent;");
  } else {
    btn->setIcon({});
    btn->setText("👤");
    btn->setToolTip("登录账号");
    btn->setStyleSheet({});
  }
}

void MainWindow::open_login() {
  if (is_logged_in()) {
    if (account_.toggle_user_menu) account_.toggle_user_menu(title_bar_->user_btn());
    return;
  }
  if (!account_.run_login_dialog) return;
  account_.run_login_dialog(this);
  _update_login_ui();
  if (is_logged_in()) {
    const QString name = account_.masked_user_name ? account_.masked_user_name() : QString();
    toast("登录成功，欢迎 " + name);
    _refresh_cloudsync();
  }
}

void MainWindow::_on_user_menu_closed() {
  if (is_logged_in()) return;
  _update_login_ui();
  toast("已退出登录");
  _refresh_cloudsync();
}

void MainWindow::_refresh_cloudsync() {
  QTimer::singleShot(120, this, [this] { emit cloudsync_refresh_requested(); });
}

void MainWindow::_validate_saved_token() {
  if (!account_.has_saved_login || !account_.has_saved_login() || !account_.check_saved_login)
    return;
  const auto check = account_.check_saved_login;
  TaskHandlers<int> h;
  h.on_done = [this](int status) {
    // Only a rejection by the server ends the saved login; an unreachable
    // server keeps it for the next try.
    if (status != 401) return;
    if (account_.logout) account_.logout();
    _update_login_ui();
    _refresh_cloudsync();
  };
  _start_task([check](TaskThread&) { return check(); }, h);
}

}  // namespace tramelo::app
