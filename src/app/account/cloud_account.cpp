/*
 * Owns the cloud client and gives the main window and the AI requests access to it. The window
 * calls in through the hooks; the user menu is made on first use, kept while hidden and dropped
 * after a logout, so the next sign-in gets a new one.
 */
#include "app/account/cloud_account.h"

#include <QTimer>

#include "app/account/login_dialog.h"
#include "app/account/mask_username.h"
#include "app/account/user_menu.h"
#include "app/shell/main_window.h"
#include "core/ai/ai_service.h"

namespace tramelo::app {

CloudAccount::CloudAccount(MainWindow* window)
    : QObject(window), window_(window), client_(std::make_unique<cloud_client::CloudClient>()) {
  cloud_client::CloudClient* c = client_.get();
  AccountHooks h;
  h.is_logged_in = [c] { return c->logged_in(); };
  h.masked_user_name = [c] { return mask_username(QString::fromStdString(c->username())); };
  h.has_saved_login = [c] { return c->logged_in(); };
  // Yields an HTTP-like status: 200 when the user info loads, else the status carried by the
  // CloudError.
  h.check_saved_login = [c]() -> int {
    try {
      c->user_info();
      return 200;
    } catch (const cloud_client::CloudError& e) {
      return e.status();
    }
  };
  h.logout = [this, c] {
    c->logout();
    delete menu_.data();
  };
  h.run_login_dialog = [this](QWidget* parent) { run_login_dialog(parent); };
  h.toggle_user_menu = [this](QWidget* anchor) { toggle_user_menu(anchor); };
  window_->set_account(std::move(h));
  // The AI requests use the same client, so a sign-in counts from the next one.
  core::set_cloud_client(c);
}

// Withdraws the client from the AI requests first, because client_ is destroyed right after this
// body.
CloudAccount::~CloudAccount() {
  core::set_cloud_client(nullptr);
  delete menu_.data();
}

void CloudAccount::run_login_dialog(QWidget*) {
  LoginDialog dialog(window_, client_.get());
  dialog.exec();
}

void CloudAccount::toggle_user_menu(QWidget* anchor) {
  if (menu_ && menu_->isVisible()) {
    menu_->close();
    return;
  }
  // The release that closed the menu also clicks the avatar; that click
  // must not open it again.
  if (UserMenu::last_closed() > 0 &&
      UserMenu::monotonic_now() - UserMenu::last_closed() < UserMenu::REOPEN_GUARD_S)
    return;
  if (!client_->logged_in()) return;
  if (!menu_) {
    menu_ = new UserMenu(window_, client_.get());
    connect(menu_, &UserMenu::finished, this, &CloudAccount::on_menu_closed);
  }
  menu_->refresh_identity(client_.get());
  menu_->open_at(anchor);
}

// Runs on every close but acts only after a logout. The menu is still inside its own hideEvent
// here, so it needs deleteLater; a direct delete would destroy it mid-call.
void CloudAccount::on_menu_closed() {
  if (!menu_ || !menu_->logged_out()) return;
  menu_->deleteLater();
  menu_ = nullptr;
  window_->_on_user_menu_closed();
}

}  // namespace tramelo::app
