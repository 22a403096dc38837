/*
 * Builds the frameless sign-in window and runs its requests in the background. Each action checks
 * its fields, then sign_in or send_code sets busy_ and hands the client call to run_request. The
 * completion callback clears busy_, restores the button and either warns or goes on. Both kinds of
 * request share busy_, so a code cannot be requested while a sign-in is pending, nor the reverse.
 * A sent code starts a countdown that blocks only the resend button.
 */
#include "app/account/login_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "dialogs/message_box.h"
#include "app/look/pixmaps.h"
#include "app/look/widgets.h"
#include "app/shell/main_window.h"
#include "app/tasks/task_slot.h"
#include "core/config/app_config.h"

namespace tramelo::app {

namespace {

QLineEdit* add_field(QVBoxLayout* into, const QString& label, const QString& placeholder,
                     QWidget* parent) {
  auto* box = new QVBoxLayout();
  box->setSpacing(5);
  auto* l = new QLabel(label, parent);
  l->setObjectName("LoginLabel");
  box->addWidget(l);
  auto* edit = new QLineEdit(parent);
  edit->setObjectName("LoginInput");
  edit->setFixedHeight(36);
  edit->setPlaceholderText(placeholder);
  box->addWidget(edit);
  into->addLayout(box);
  return edit;
}

QPushButton* login_button(QWidget* parent) {
  auto* b = new QPushButton("登 录", parent);
  b->setObjectName("LoginBtn");
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// Accepts exactly 11 ASCII digits. Full-width digits, spaces, dashes or a +86 prefix make it fail;
// the caller trims the ends first.
bool is_phone(const QString& s) {
  if (s.size() != 11) return false;
  for (const QChar c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

LoginDialog::LoginDialog(MainWindow* window, cloud_client::CloudClient* client)
    : QDialog(window), window_(window), client_(client) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  setFixedWidth(420);
  setObjectName("LoginModal");
  setAttribute(Qt::WA_StyledBackground);
  countdown_ = new QTimer(this);
  countdown_->setInterval(1000);
  connect(countdown_, &QTimer::timeout, this, &LoginDialog::tick);

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(build_header());

  auto* form = new QWidget(this);
  auto* fl = new QVBoxLayout(form);
  fl->setContentsMargins(32, 24, 32, 22);
  fl->setSpacing(12);
  auto* heading = new QLabel("账号登录", form);
  heading->setStyleSheet("font-size: 16px; font-weight: 600;");
  fl->addWidget(heading);
  auto* sub = new QLabel("请输入账号密码以继续", form);
  sub->setStyleSheet("font-size: 12px; color: #64748B;");
  fl->addWidget(sub);
  fl->addSpacing(4);
  auto* tab = new QPushButton("登录", form);
  tab->setObjectName("LoginTab");
  tab->setCheckable(true);
  tab->setChecked(true);
  // A click on a checked checkable button unchecks it, so the handler checks it again: this only
  // tab must look selected. It also leads back from the code panel.
  connect(tab, &QPushButton::clicked, this, [this, tab] {
    tab->setChecked(true);
    show_password_panel();
  });
  fl->addWidget(tab, 0, Qt::AlignLeft);
  auto* line = new QFrame(form);
  line->setFixedHeight(1);
  line->setStyleSheet("background: #E2E8F0;");
  fl->addWidget(line);
  panels_ = new QStackedWidget(form);
  // The order of these two calls fixes the page numbers: 0 is the password panel and 1 the code
  // panel, as show_password_panel and show_code_panel expect.
  panels_->addWidget(build_password_panel());
  panels_->addWidget(build_code_panel());
  fl->addWidget(panels_);
  col->addWidget(form);
}

QWidget* LoginDialog::build_header() {
  auto* header = new QFrame(this);
  header->setObjectName("LoginBrand");
  header->setFixedHeight(150);
  auto* hl = new QVBoxLayout(header);
  hl->setContentsMargins(32, 24, 32, 18);
  hl->setSpacing(4);
  auto* logo = new QLabel(header);
  logo->setFixedHeight(56);
  QPixmap pic;
  // Takes the first picture that is found and loads. A file that fails to load leaves pic null, so
  // the loop tries the next name, and the emoji stands in when none works.
  for (const char* name : {"icon_preview.png", "icon_final.ico"}) {
    const QString path = find_resource_file(name);
    if (!path.isEmpty() && pic.load(path)) break;
  }
  if (pic.isNull()) logo->setText("🧶");
  else logo->setPixmap(pic.scaled(52, 52, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  hl->addWidget(logo);
  auto* title = new QLabel(core::APP_NAME, header);
  title->setObjectName("LoginTitle");
  hl->addWidget(title);
  auto* sub = new QLabel("登录后解锁全部功能", header);
  sub->setObjectName("LoginSubtitle");
  hl->addWidget(sub);
  auto* close = new QPushButton("✕", header);
  close->setObjectName("LoginClose");
  // Placed by hand, outside the layout: 382 + 26 = 408 leaves 12 pixels to the right edge of the
  // 420-wide dialog. A change of the fixed width has to move it too.
  close->setGeometry(382, 12, 26, 26);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  return header;
}

QWidget* LoginDialog::build_password_panel() {
  auto* panel = new QWidget(this);
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(0, 4, 0, 0);
  col->setSpacing(10);
  account_ = add_field(col, "账号", "请输入用户名/手机号", panel);
  password_ = add_field(col, "密码", "请输入密码", panel);
  password_->setEchoMode(QLineEdit::Password);
  auto* links = new QHBoxLayout();
  auto* to_code = new ClickLabel("验证码登录", "LoginLink", panel);
  auto* forgot = new ClickLabel("忘记密码？", "LoginLink", panel);
  connect(to_code, &ClickLabel::clicked, this, &LoginDialog::show_code_panel);
  // Starts no reset; it only shows a toast that points to the text-message login.
  connect(forgot, &ClickLabel::clicked, this, [this] {
    if (window_) window_->toast("请使用短信登录重置密码");
  });
  links->addWidget(to_code);
  links->addStretch(1);
  links->addWidget(forgot);
  col->addLayout(links);
  pw_btn_ = login_button(panel);
  connect(pw_btn_, &QPushButton::clicked, this, &LoginDialog::password_login);
  col->addWidget(pw_btn_);
  auto* hint = new QLabel("注册功能暂停开放", panel);
  hint->setObjectName("LoginHint");
  hint->setAlignment(Qt::AlignCenter);
  col->addWidget(hint);
  return panel;
}

QWidget* LoginDialog::build_code_panel() {
  auto* panel = new QWidget(this);
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(0, 4, 0, 0);
  col->setSpacing(10);
  phone_ = add_field(col, "手机号", "请输入手机号", panel);
  auto* label = new QLabel("验证码", panel);
  label->setObjectName("LoginLabel");
  col->addWidget(label);
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  code_ = new QLineEdit(panel);
  code_->setObjectName("LoginInput");
  code_->setFixedHeight(36);
  code_->setPlaceholderText("请输入验证码");
  row->addWidget(code_, 1);
  sms_btn_ = new QPushButton("获取验证码", panel);
  sms_btn_->setObjectName("SmsBtn");
  connect(sms_btn_, &QPushButton::clicked, this, &LoginDialog::send_code);
  row->addWidget(sms_btn_);
  col->addLayout(row);
  auto* links = new QHBoxLayout();
  auto* to_pw = new ClickLabel("密码登录", "LoginLink", panel);
  connect(to_pw, &ClickLabel::clicked, this, &LoginDialog::show_password_panel);
  links->addWidget(to_pw);
  links->addStretch(1);
  col->addLayout(links);
  code_btn_ = login_button(panel);
  connect(code_btn_, &QPushButton::clicked, this, &LoginDialog::code_login);
  col->addWidget(code_btn_);
  return panel;
}

void LoginDialog::show_code_panel() { panels_->setCurrentIndex(1); }
void LoginDialog::show_password_panel() { panels_->setCurrentIndex(0); }

void LoginDialog::warn(const QString& text) { dialogs::MessageBox::warning(this, core::APP_NAME, text); }

// On success done gets an empty string, on failure the error text. request_done follows done, so
// its listeners see busy_ already cleared.
void LoginDialog::run_request(std::function<void()> call,
                              std::function<void(const QString&)> done) {
  // Not a child of the dialog: a dialog closed during the request must not
  // destroy a running thread. Its reports are dropped once the dialog is gone.
  TaskHandlers<void> h;
  h.on_done = [this, done] {
    done({});
    emit request_done();
  };
  h.on_fail = [this, done](const QString& error) {
    done(error);
    emit request_done();
  };
  start_detached_task(this, [call](TaskThread&) { call(); }, std::move(h));
}

// Common path of both logins. The button is disabled and relabelled during the request, and its
// old text is kept to be put back whatever the result.
void LoginDialog::sign_in(QPushButton* button,
                          std::function<void(cloud_client::CloudClient&)> call) {
  if (busy_) return;
  if (!client_) return warn("云服务模块未加载，无法登录");
  busy_ = true;
  const QString old_text = button->text();
  button->setEnabled(false);
  button->setText("登录中…");
  // The worker gets a copy of the client pointer and not the dialog, which may be closed before
  // the request ends.
  cloud_client::CloudClient* client = client_;
  QPointer<QPushButton> b(button);
  run_request([client, call] { call(*client); },
              [this, b, old_text](const QString& error) {
                // Cleared before the warning or the accept, so after a failure the user can try
                // again with the fields as they were.
                busy_ = false;
                if (b) {
                  b->setEnabled(true);
                  b->setText(old_text);
                }
                if (!error.isEmpty()) return warn(error);
                // The name is read from the client only now, because the finished login determines
                // it.
                if (window_)
                  window_->toast("登录成功，欢迎 " + QString::fromStdString(client_->username()));
                accept();
              });
}

// The account is trimmed but the password is not, since spaces may belong to it. A password of
// spaces only therefore passes the empty check.
void LoginDialog::password_login() {
  const QString account = account_->text().trimmed();
  const QString password = password_->text();
  if (account.isEmpty()) return warn("请输入账号");
  if (password.isEmpty()) return warn("请输入密码");
  sign_in(pw_btn_, [a = account.toStdString(), p = password.toStdString()](
                       cloud_client::CloudClient& c) { c.login(a, p); });
}

// Checks only that both fields are filled. The 11-digit rule applies when a code is requested, not
// here.
void LoginDialog::code_login() {
  const QString phone = phone_->text().trimmed();
  const QString code = code_->text().trimmed();
  if (phone.isEmpty()) return warn("请输入手机号");
  if (code.isEmpty()) return warn("请输入验证码");
  sign_in(code_btn_, [p = phone.toStdString(), c = code.toStdString()](
                         cloud_client::CloudClient& cl) { cl.login_code(p, c); });
}

// The input checks come before the busy_ check, so a bad number gets its warning even while
// another request runs.
void LoginDialog::send_code() {
  const QString phone = phone_->text().trimmed();
  if (phone.isEmpty()) return warn("请先输入手机号");
  if (!is_phone(phone)) return warn("请输入 11 位手机号");
  if (busy_) return;
  if (!client_) return warn("云服务模块未加载，无法发送验证码");
  busy_ = true;
  sms_btn_->setEnabled(false);
  sms_btn_->setText("发送中…");
  // As in sign_in, the worker holds the client and a copy of the number, nothing of the dialog.
  cloud_client::CloudClient* client = client_;
  run_request([client, p = phone.toStdString()] { client->send_code(p); },
              [this](const QString& error) {
                // Ends the busy state at once, although the resend button stays disabled: the user
                // must be able to log in with the code during the countdown.
                busy_ = false;
                // A failed send re-enables the button immediately, with no waiting time.
                if (!error.isEmpty()) {
                  sms_btn_->setEnabled(true);
                  sms_btn_->setText("获取验证码");
                  return warn(error);
                }
                // The label starts at 60 and the timer fires each second: the first tick shows 59,
                // the 59th shows 1, and the 60th stops the timer and enables the button.
                seconds_left_ = CODE_WAIT_S;
                sms_btn_->setText(QString("%1s 后重发").arg(seconds_left_));
                countdown_->start();
              });
}

void LoginDialog::tick() {
  --seconds_left_;
  // Stops the timer at zero, otherwise it would go on ticking and count below it. The next
  // successful send starts it again.
  if (seconds_left_ <= 0) {
    countdown_->stop();
    sms_btn_->setEnabled(true);
    sms_btn_->setText("获取验证码");
    return;
  }
  sms_btn_->setText(QString("%1s 后重发").arg(seconds_left_));
}

// Replaces the missing title bar: a left press in the top 150 pixels, the height set in
// build_header, drags the window. Presses on the close button are taken by the button and do not
// arrive here. windowHandle() is null until the native window exists.
void LoginDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && event->pos().y() < 150 && windowHandle())
    windowHandle()->startSystemMove();
  QDialog::mousePressEvent(event);
}

}  // namespace tramelo::app
