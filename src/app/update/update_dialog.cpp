/*
 * Runs one update from offer to restart: the constructor builds the card, the main button starts
 * the download on a task slot, and a second press of the same button verifies the package, writes
 * the script, launches it and quits. The field state_ steers all of this: it picks what the button
 * does, lets progress through only while downloading, and decides whether a mandatory dialog may
 * be dismissed. The download function works on copies on its own thread, while its reports and its
 * result arrive in handlers on the interface thread. The signature is kept with the downloaded
 * path until the button is pressed again, and nothing is unpacked or launched before that check
 * passes.
 */
#include "app/update/update_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

#include "app/look/palette.h"
#include "app/look/widgets.h"
#include "app/shell/main_window.h"
#include "app/tasks/task_slot.h"
#include "dialogs/message_box.h"
#include "core/config/app_config.h"
#include "core/update/download.h"
#include "core/update/package.h"
#include "core/update/signature.h"
#include "core/update/update_script.h"
#include "image_processor/image_processor.h"
#include "platform/platform.h"

namespace tramelo::app {

namespace {
constexpr qint64 MIB = 1048576;
}

// Sizes under 1 MB round up, so 1 byte gives (1 + 1023) / 1024 = "1 KB" and 1048575 bytes give
// "1024 KB". From 1 MB on the division rounds down: 1572864 bytes read "1 MB".
QString package_size_text(qint64 bytes) {
  if (bytes <= 0) return {};
  if (bytes < MIB) return QString("%1 KB").arg((bytes + 1023) / 1024);
  return QString("%1 MB").arg(bytes / MIB);
}

namespace {

// The download polls its cancel at least every chunk and while it stalls, so
// a close waits for it to end and take its ".part" file with it.
constexpr int DOWNLOAD_STOP_WAIT_MS = std::numeric_limits<int>::max();

// Runs on the task's thread, so it works from its arguments alone and touches no widget. A
// download that fails comes back as a result with `package.ok` false, and the signature is then
// not requested.
UpdateDownload download_package(const std::string& url, const std::string& dest, qint64 size,
                                const core::Progress& progress) {
  UpdateDownload d;
  d.package = core::download_client_update(url, dest, progress, size);
  // A missing signature is not an error here: the package then fails its
  // check before anything of it is used.
  if (d.package.ok) d.signature = core::fetch_package_signature(url);
  return d;
}

}  // namespace

// Either source can make the dialog mandatory: the caller's `force` or the flag in `info`. The
// package path and public key set here are defaults that the setters may replace before they are
// used.
UpdateDialog::UpdateDialog(MainWindow* window, const core::UpdateInfo& info, bool force,
                           QWidget* parent)
    : QDialog(parent ? parent : window),
      window_(window),
      info_(info),
      mandatory_(force || info.force),
      package_path_(QString::fromStdString(core::default_update_package_path())),
      public_key_(core::update_public_key()),
      download_slot_(new PageTaskSlot(this, {}, DOWNLOAD_STOP_WAIT_MS)) {
  setWindowTitle("软件更新");
  // The window has no frame and paints no background, so that the rounded corners of the white
  // card are the visible outline.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setModal(true);
  setFixedWidth(420);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new QFrame(this);
  card->setObjectName("UpdateCard");
  card->setStyleSheet("#UpdateCard { background: white; border: 1px solid #ECECF1; border-radius: 12px; }");
  outer->addWidget(card);
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // Head.
  auto* head = new QFrame(card);
  head->setObjectName("UpdateHead");
  head->setFixedHeight(96);
  // The head repeats the card's 12px radius on its top corners, as it would otherwise paint square
  // ones over them.
  head->setStyleSheet(QString("#UpdateHead { background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                              " stop:0 %1, stop:1 %2); border-top-left-radius: 12px;"
                              " border-top-right-radius: 12px; }")
                          .arg(BRAND, BRAND_DARK));
  auto* head_row = new QHBoxLayout(head);
  head_row->setContentsMargins(24, 0, 16, 0);
  auto* icon = new QLabel("⚡", head);
  icon->setStyleSheet("font-size: 26px; color: white; background: transparent;");
  head_row->addWidget(icon);
  auto* head_text = new QVBoxLayout();
  head_text->setSpacing(4);
  auto* title = new QLabel("发现新版本", head);
  title->setStyleSheet("color: white; font-size: 16px; font-weight: 700; background: transparent;");
  const QString version = info.version.empty() ? "?" : QString::fromStdString(info.version);
  auto* line = new QLabel(QString("v%1  →  v%2").arg(core::APP_VERSION, version), head);
  line->setStyleSheet("color: rgba(255, 255, 255, 217); font-size: 12px; background: transparent;");
  head_text->addStretch();
  head_text->addWidget(title);
  head_text->addWidget(line);
  head_text->addStretch();
  head_row->addLayout(head_text, 1);
  // A mandatory dialog never creates this button or the "later" one, so close_ and later_ stay
  // null and their accessors return null.
  if (!mandatory_) {
    close_ = new QPushButton("✕", head);
    close_->setFixedSize(26, 26);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setStyleSheet("QPushButton { color: white; background: rgba(255,255,255,40);"
                          " border: none; border-radius: 13px; }"
                          "QPushButton:hover { background: rgba(255,255,255,80); }");
    connect(close_, &QPushButton::clicked, this, &UpdateDialog::reject);
    head_row->addWidget(close_, 0, Qt::AlignTop | Qt::AlignRight);
  }
  col->addWidget(head);

  // Body.
  auto* body = new QVBoxLayout();
  body->setContentsMargins(24, 18, 24, 20);
  body->setSpacing(10);
  const QString size = package_size_text(info.size);
  auto* size_line = new QLabel(QString("新版本大小：%1    更新后需重启软件").arg(size), card);
  size_line->setStyleSheet(QString("font-size: 12px; color: %1;").arg(TEXT_MUTED));
  body->addWidget(size_line);
  const QString notes = info.notes.empty() ? QString("• 性能优化与问题修复，建议更新。")
                                           : QString::fromStdString(info.notes);
  auto* notes_box = new QLabel("更新内容：\n" + notes, card);
  notes_box->setWordWrap(true);
  notes_box->setStyleSheet(QString("font-size: 12px; color: %1; background: %2;"
                                   " border-radius: 8px; padding: 10px;")
                               .arg(TEXT, BRAND_LIGHT));
  body->addWidget(notes_box);
  bar_ = new QProgressBar(card);
  bar_->setFixedHeight(16);
  bar_->setTextVisible(false);
  bar_->setRange(0, 100);
  bar_->setStyleSheet(QString("QProgressBar { background: %1; border: none; border-radius: 8px; }"
                              "QProgressBar::chunk { border-radius: 8px; background:"
                              " qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %2, stop:1 %3); }")
                          .arg(SURFACE_DARK, BRAND, BRAND_DARK));
  bar_->hide();
  body->addWidget(bar_);
  status_ = new QLabel(card);
  status_->setWordWrap(true);
  status_->setStyleSheet(QString("font-size: 12px; color: %1;").arg(TEXT_MUTED));
  status_->hide();
  body->addWidget(status_);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  action_ = brand_btn("立即下载更新", 36, 0, card);
  if (!mandatory_) {
    later_ = ghost_btn("以后再说", 36, 0, card);
    connect(later_, &QPushButton::clicked, this, &UpdateDialog::reject);
    buttons->addWidget(later_, 1);
    buttons->addWidget(action_, 2);
  } else {
    buttons->addWidget(action_, 1);
  }
  body->addLayout(buttons);
  col->addLayout(body);

  connect(action_, &QPushButton::clicked, this, &UpdateDialog::_on_action);
  launcher_ = [](const core::UpdateScript& script, std::string& error) {
    return core::start_update_script(script, error);
  };
  // Replaceable through set_quit(). Without a main window the application object is asked to quit
  // instead.
  quit_ = [this] {
    if (window_) window_->quit_from_tray();
    else QCoreApplication::quit();
  };
}

// The download's handlers capture this dialog, so the task is ended while the members they use
// still exist.
UpdateDialog::~UpdateDialog() { _stop_download(); }

void UpdateDialog::_stop_download() { download_slot_->stop(); }

// Offered and Failed both lead to a download, so a package that failed verification is fetched
// again. Refusals in apply_update() that leave the state at Downloaded let the next press try the
// same package again.
void UpdateDialog::_on_action() {
  if (state_ == State::Downloaded) {
    apply_update();
  } else {
    start_download();
  }
}

QString UpdateDialog::_program() const {
  return program_path_.isEmpty() ? QCoreApplication::applicationFilePath() : program_path_;
}

void UpdateDialog::start_download() {
  // A second call during a download would otherwise stop the running one and start over.
  if (state_ == State::Downloading) return;
  // The new version is built beside the program folder: where that cannot
  // be written, nothing is downloaded that could not be used.
  if (const auto problem = core::update_write_problem(
          QDir::toNativeSeparators(QFileInfo(_program()).absolutePath()).toStdString())) {
    status_->setStyleSheet(QString("font-size: 12px; color: %1;").arg(DANGER));
    status_->setText(QString::fromStdString(*problem));
    status_->show();
    return;
  }
  _stop_download();
  // Set before the task starts, because _on_progress() drops reports in any other state.
  state_ = State::Downloading;
  action_->setEnabled(false);
  action_->setText("下载中…");
  bar_->setValue(2);
  bar_->show();
  status_->setStyleSheet(QString("font-size: 12px; color: %1;").arg(TEXT_MUTED));
  status_->setText("正在准备下载…");
  status_->show();
  TaskHandlers<UpdateDownload> h;
  // The package's bytes so far and in all (0 when the server sent no length).
  h.on_item = [this](qint64 received, qint64 total) { _on_progress(received, total); };
  h.on_done = [this](UpdateDownload d) { _on_done(std::move(d)); };
  h.on_fail = [this](const QString& e) { _on_failed("下载失败：" + e, "#DC2626"); };
  // The address, path and size are copied into the task, so its thread never reads the dialog's
  // members.
  download_slot_->start(
      [url = info_.download_url, dest = package_path_.toStdString(), size = info_.size](TaskThread& t) {
        return download_package(url, dest, size, t.progress());
      },
      std::move(h));
}

void UpdateDialog::_on_progress(qint64 received, qint64 total) {
  // A report handled after the download ended would overwrite the final status text.
  if (state_ != State::Downloading) return;
  if (total > 0) {
    // The product is formed in 64 bits: 5 MiB of 20 MiB gives 524288000 / 20971520 = 25. The cap
    // keeps the bar at 100 if more bytes arrive than were announced.
    const int percent = static_cast<int>(std::min<qint64>(100, received * 100 / total));
    bar_->setValue(percent);
    status_->setText(QString("正在下载更新包… %1%（%2MB / %3MB）")
                         .arg(percent)
                         .arg(received / MIB)
                         .arg(total / MIB));
  } else {
    // With no total there is no percentage, so the bar stays where it was and only the text moves.
    status_->setText(QString("正在下载更新包… %1MB").arg(received / MIB));
  }
}

// Receives failed downloads too, since those are returned as results; on_fail handles exceptions
// thrown by the task.
void UpdateDialog::_on_done(UpdateDownload download) {
  if (!download.package.ok) {
    _on_failed("下载失败：" + QString::fromStdString(download.package.error), "#DC2626");
    return;
  }
  // May be empty here; that is judged in apply_update(), together with the package.
  signature_ = std::move(download.signature);
  state_ = State::Downloaded;
  downloaded_ = QString::fromStdString(download.package.path);
  bar_->setValue(100);
  status_->setStyleSheet(QString("font-size: 12px; color: %1; font-weight: 600;").arg(BRAND));
  status_->setText("下载完成，点击确定将自动关闭软件并完成更新");
  action_->setText("立即重启安装");
  action_->setEnabled(true);
}

// Shared by failed downloads and failed verification. Moving to Failed turns the button into a
// retry, and keeps a mandatory dialog from being dismissed.
void UpdateDialog::_on_failed(const QString& text, const char* colour) {
  state_ = State::Failed;
  status_->setStyleSheet(QString("font-size: 12px; color: %1;").arg(colour));
  status_->setText(text);
  status_->show();
  action_->setText("重试");
  action_->setEnabled(true);
}

// The steps run from checks to commitment: verification, the quit question, the install layout,
// the unsaved picture, then the script. Each early return comes before the launch, so the program
// keeps running. Verification is repeated on every press, because the package file may have waited
// on disk since the last one.
void UpdateDialog::apply_update() {
  // Nothing of the package is used before it proves to be the maker's and
  // holds no path that leaves the install folder; a failing one is deleted.
  const auto check =
      core::verify_update_package(downloaded_.toStdString(), signature_, public_key_);
  if (!check.ok) {
    _on_failed(check.error == core::PACKAGE_SIGNATURE_FAILED
                   ? QString::fromUtf8(core::PACKAGE_SIGNATURE_FAILED) + "，已删除"
                   : "更新包校验失败，已删除：" + QString::fromStdString(check.error),
               DANGER);
    return;
  }
  // Quitting ends a running compile as the close button does: the same question first.
  if (window_ && !window_->confirm_quit()) return;
  const QString program = _program();
  // Two steps up from the executable: for C:\Apps\wefton\TrameloPro.exe, exe_dir is C:/Apps/wefton
  // and root is C:\Apps, the folder the package unpacks into.
  const QString exe_dir = QFileInfo(program).absolutePath();
  const QString root = QDir::toNativeSeparators(QFileInfo(exe_dir).absolutePath());
  // The package unpacks as wefton\TrameloPro.exe under the install root:
  // only a program that runs from there is replaced and started again.
  // Anywhere else the script would leave a second copy beside it.
  if (const auto problem =
          core::update_layout_problem(QDir::toNativeSeparators(program).toStdString())) {
    status_->setStyleSheet(QString("font-size: 12px; color: %1;").arg(DANGER));
    status_->setText("启动更新失败：" + QString::fromStdString(*problem));
    return;
  }
  // Once the script runs the program must end: an unsaved picture in the
  // editor is asked about first, and 取消 leaves the update for later.
  if (auto* editor = window_ ? qobject_cast<image_processor::ImageProcessor*>(window_->image_editor()) : nullptr;
      editor && !editor->confirm_close()) {
    status_->setStyleSheet("font-size: 12px; color: #DC2626;");
    status_->setText("图片处理中有未保存的图片，更新已暂停；处理后再点一次即可更新");
    return;
  }
  const auto script = core::write_update_bat(QDir::toNativeSeparators(downloaded_).toStdString(),
                                             root.toStdString());
  std::string error = script.error;
  // The launcher is not called if writing the script failed. `error` starts with the script's own
  // message, so the text below fits either failure.
  if (!script.ok || !launcher_(script, error)) {
    status_->setStyleSheet("font-size: 12px; color: #DC2626;");
    status_->setText("启动更新失败：" + QString::fromStdString(error));
    return;
  }
  // accept() only tells a running exec() to return; quit_ is still called from here, before exec()
  // gets back to its caller.
  accept();
  if (quit_) quit_();
}

// The close and "later" buttons end here, as does Escape through QDialog. While mandatory, the
// dialog refuses in every state but Downloaded, a failed download included.
void UpdateDialog::reject() {
  if (mandatory_ && state_ != State::Downloaded) return;
  _stop_download();
  QDialog::reject();
}

// Covers closing by the window system, which does not start at reject(). The event must be ignored
// explicitly, or the dialog would close.
void UpdateDialog::closeEvent(QCloseEvent* event) {
  if (mandatory_ && state_ != State::Downloaded) {
    event->ignore();
    return;
  }
  _stop_download();
  QDialog::closeEvent(event);
}

void UpdateDialog::keyPressEvent(QKeyEvent* event) {
  // For a mandatory dialog Escape is swallowed in every state, even Downloaded, where reject()
  // itself would agree to close. Other keys keep QDialog's handling.
  if (event->key() == Qt::Key_Escape && mandatory_) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace tramelo::app
