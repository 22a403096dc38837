// The account popup under the title bar's avatar while signed in: the masked
// name, rows of account functions and "退出登录". It closes on any mouse
// release outside it; the time of the last close lets the avatar tell the
// click that closed the menu from a new one.
#pragma once

#include <QWidget>

#include "cloud_client/cloud_client.h"

class QLabel;
class QPushButton;

namespace tramelo::app {

class MainWindow;

class UserMenu : public QWidget {
  Q_OBJECT
 public:
  static constexpr int WIDTH = 300;
  // A click within this many seconds after a close does not reopen the menu.
  static constexpr double REOPEN_GUARD_S = 0.18;

  UserMenu(MainWindow* window, cloud_client::CloudClient* client);
  ~UserMenu() override;

  void open_at(QWidget* anchor);
  void refresh_identity(cloud_client::CloudClient* client);
  bool logged_out() const { return logged_out_; }
  QString shown_name() const;
  QList<QPushButton*> rows() const { return rows_; }
  QPushButton* logout_button() const { return logout_; }

  // Monotonic seconds of the last close of any menu (0 before the first).
  static double last_closed();
  static double monotonic_now();

 signals:
  void finished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void notice(const QString& label);

  MainWindow* window_;
  cloud_client::CloudClient* client_;
  bool logged_out_ = false;
  bool watching_ = false;
  QLabel* name_ = nullptr;
  QList<QPushButton*> rows_;
  QPushButton* logout_ = nullptr;
};

}  // namespace tramelo::app
