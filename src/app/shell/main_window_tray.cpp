// Closing to the tray, coming back from it, quitting, and folders dropped on
// the window.
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include "dialogs/message_box.h"
#include "app/look/pixmaps.h"
#include "app/pages/workbench/workbench_page.h"
#include "app/shell/floating_nav_button.h"
#include "app/shell/main_window.h"
#include "app/shell/title_bar.h"
#include "image_processor/image_processor.h"
#include "core/config/app_config.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::app {

void MainWindow::_build_tray() {
  tray_ = new QSystemTrayIcon(this);
  const QIcon icon = app_icon();
  tray_->setIcon(icon.isNull() ? QIcon(make_avatar_pixmap(32)) : icon);
  tray_->setToolTip(QString(core::APP_NAME) + " — 云备份后台运行中");
  tray_menu_ = new QMenu(this);
  connect(tray_menu_->addAction("显示主窗口"), &QAction::triggered, this,
          &MainWindow::show_from_tray);
  connect(tray_menu_->addAction("立即同步"), &QAction::triggered, this,
          &MainWindow::sync_from_tray);
  tray_menu_->addSeparator();
  connect(tray_menu_->addAction("退出"), &QAction::triggered, this, [this] {
    // The tray's quit ends a running compile as the close button does: ask
    // the same question first.
    if (confirm_quit()) quit_from_tray();
  });
  tray_->setContextMenu(tray_menu_);
  connect(tray_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
              show_from_tray();
          });
  tray_->show();
  // Without a tray the close button ends the program; its tip says so.
  if (!tray_available() && title_bar_) title_bar_->close_btn()->setToolTip("退出程序");
}

namespace {
std::function<bool()>& tray_probe() {
  static std::function<bool()> probe;
  return probe;
}
}  // namespace

void MainWindow::set_tray_probe(std::function<bool()> probe) { tray_probe() = std::move(probe); }

bool MainWindow::tray_available() {
  return tray_probe() ? tray_probe()() : QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!really_quit_ && !tray_available()) {
    // Hiding where nobody can reach the window again would leave a program
    // that only a process list can end. A running compile would end with
    // it: ask first.
    if (!confirm_quit()) {
      event->ignore();
      return;
    }
    event->accept();
    QTimer::singleShot(0, this, &MainWindow::quit_from_tray);
    return;
  }
  if (really_quit_) {
    tray_->hide();
    event->accept();
    return;
  }
  tray_geometry_ = geometry();
  event->ignore();
  hide();
  if (!tray_hint_shown_) {
    tray_hint_shown_ = true;
    tray_->showMessage(core::APP_NAME, "已最小化到系统托盘，云备份继续运行\n双击托盘图标可恢复窗口",
                       windowIcon().isNull() ? QIcon(make_avatar_pixmap(32)) : windowIcon(),
                       BALLOON_MS);
    emit tray_balloon_shown();
  }
}

void MainWindow::show_from_tray() {
  // The window system knows whether the window is minimised (the simulated
  // desktop may not): show() alone leaves a minimised window minimised.
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  if (tray_geometry_.isValid()) {
    // A frameless window that was hidden comes back without its size.
    setGeometry(tray_geometry_);
  } else {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, WIDTH, HEIGHT);
    setGeometry(area.center().x() - WIDTH / 2, area.center().y() - HEIGHT / 2, WIDTH, HEIGHT);
  }
  QApplication::processEvents();
  repaint();
  raise();
  activateWindow();
  setFocus();
  _raise_natively();
}

// Windows lets only the foreground process take the foreground; the wake-up
// comes from another process, so the window is also raised by its handle.
void MainWindow::_raise_natively() {
  try {
    auto& p = platform::current();
    const platform::Hwnd hwnd =
        p.app_window_handle(static_cast<std::uint64_t>(winId()), platform::to_u16(core::APP_NAME));
    if (hwnd == 0) return;
    p.allow_set_foreground_window(platform::ASFW_ANY);
    // Restore only a minimized window: "show normal" would also undo a
    // maximized one.
    p.show_window(hwnd, p.is_iconic(hwnd) ? platform::SW_RESTORE : platform::SW_SHOW);
    p.bring_window_to_top(hwnd);
    p.set_foreground_window(hwnd);
  } catch (...) {
    // the window is shown already; only the native raise is skipped
  }
}

void MainWindow::sync_from_tray() {
  show_from_tray();
  if (!is_logged_in()) {
    _on_nav_selected("cloudsync");
    return;
  }
  switch_page("cloudsync");
  QTimer::singleShot(150, this, [this] { emit cloudsync_sync_requested(); });
}

bool MainWindow::confirm_quit() {
  const auto* bench = qobject_cast<const WorkbenchPage*>(page("workbench"));
  if (!bench || !bench->long_task_running()) return true;
  return dialogs::MessageBox::question(this, "退出",
                                       "工作台的任务（自动编译、生成表格或发送文件）正在进行，退出将中止它；"
                                       "中断的编译可在下次启动后继续。\n确定退出？") == QMessageBox::Yes;
}

void MainWindow::quit_from_tray() {
  // An unsaved picture in the editor is asked about; 取消 keeps running.
  // (Not at a log-off, which has already decided to quit.)
  if (auto* editor = qobject_cast<image_processor::ImageProcessor*>(image_editor_.data());
      editor && !really_quit_ && !editor->confirm_close()) {
    if (!isVisible() && !tray_available()) show_from_tray();  // no tray to come back from
    return;
  }
  really_quit_ = true;
  tray_->hide();
  if (floating_) floating_->close();
  close();
  QApplication::quit();
}

void MainWindow::_on_session_end() {
  // Settings are saved as they change; what is left is to stop refusing the
  // close. Qt closes the windows after this signal and cancels the log-off
  // if one of them refuses.
  really_quit_ = true;
  tray_->hide();
  if (floating_) floating_->close();
  QTimer::singleShot(0, this, &MainWindow::quit_from_tray);
}

void MainWindow::_bring_up() {
  if (isMinimized() || isHidden()) {
    show_from_tray();
    return;
  }
  showNormal();
  raise();
  activateWindow();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  if (_load_dropped(event->mimeData()->urls())) event->acceptProposedAction();
}

bool MainWindow::_load_dropped(const QList<QUrl>& urls) {
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (!QFileInfo(path).isDir()) continue;  // files are not loaded by a drop here
    switch_page("workbench");
    emit workbench_folder_requested(QDir::toNativeSeparators(path));
    return true;
  }
  return false;
}

}  // namespace tramelo::app
