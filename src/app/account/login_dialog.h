// The modal sign-in: account and password, or phone number and a text-message
// code. Requests run on threads of the dialog's own, one at a time; the
// dialog closes accepted after a successful sign-in.
#pragma once

#include <QDialog>
#include <functional>

#include "cloud_client/cloud_client.h"

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tramelo::app {

class MainWindow;

class LoginDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int CODE_WAIT_S = 60;
  LoginDialog(MainWindow* window, cloud_client::CloudClient* client);

  void show_code_panel();
  void show_password_panel();
  void password_login();
  void code_login();
  void send_code();
  bool busy() const { return busy_; }

  QLineEdit* account_edit() const { return account_; }
  QLineEdit* password_edit() const { return password_; }
  QLineEdit* phone_edit() const { return phone_; }
  QLineEdit* code_edit() const { return code_; }
  QPushButton* password_button() const { return pw_btn_; }
  QPushButton* code_login_button() const { return code_btn_; }
  QPushButton* sms_button() const { return sms_btn_; }
  QTimer* countdown_timer() const { return countdown_; }

 signals:
  // A request ended (for tests).
  void request_done();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QWidget* build_header();
  QWidget* build_password_panel();
  QWidget* build_code_panel();
  void warn(const QString& text);
  // Runs `call` on a thread; `done` gets the error text (empty on success).
  void run_request(std::function<void()> call, std::function<void(const QString&)> done);
  void sign_in(QPushButton* button, std::function<void(cloud_client::CloudClient&)> call);
  void tick();

  MainWindow* window_;
  cloud_client::CloudClient* client_;
  bool busy_ = false;
  int seconds_left_ = 0;
  QTimer* countdown_ = nullptr;
  QStackedWidget* panels_ = nullptr;
  QLineEdit* account_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* phone_ = nullptr;
  QLineEdit* code_ = nullptr;
  QPushButton* pw_btn_ = nullptr;
  QPushButton* code_btn_ = nullptr;
  QPushButton* sms_btn_ = nullptr;
};

}  // namespace tramelo::app
