// The window's account: the one shared cloud client, the login dialog, the
// user menu while signed in and the hooks that give them to the main window.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "app/account/user_menu.h"
#include "cloud_client/cloud_client.h"

class QWidget;

namespace tramelo::app {

class MainWindow;

class CloudAccount : public QObject {
  Q_OBJECT
 public:
  // Creates the client (signed in when a login was saved) and installs the
  // account hooks in `window`.
  explicit CloudAccount(MainWindow* window);
  ~CloudAccount() override;

  cloud_client::CloudClient* client() const { return client_.get(); }
  UserMenu* user_menu() const { return menu_; }
  void toggle_user_menu(QWidget* anchor);

 private:
  void run_login_dialog(QWidget* parent);
  void on_menu_closed();

  MainWindow* window_;
  std::unique_ptr<cloud_client::CloudClient> client_;
  QPointer<UserMenu> menu_;
};

}  // namespace tramelo::app
