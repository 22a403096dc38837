// The one top-level window: drawn title bar, collapsible sidebar, a stack of
// pages, transient messages, the tray icon through which the program keeps
// running in the background, and the floating navigation button.
//
// Pages receive the window at construction and use `toast` and the shared
// task slot (`_start_task`). Closing hides the window to the tray; only the
// tray's "退出" ends the program.
#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "app/tasks/task_slot.h"

class QScrollArea;
class QStackedWidget;
class QSystemTrayIcon;
class QMenu;

namespace tramelo::image_processor {
class ImageProcessor;
}

namespace tramelo::app {

class FloatingNavButton;
class Sidebar;
class TitleBar;
class Toast;
class WakeListener;

// What the account side (the cloud client and its login dialog and user menu)
// provides to the window. Left empty, the window runs logged out, as it does
// when no cloud client could be created.
struct AccountHooks {
  std::function<bool()> is_logged_in;
  std::function<QString()> masked_user_name;
  // Whether a login was saved by an earlier run.
  std::function<bool()> has_saved_login;
  // Asks the server for the user's information; the HTTP status of the
  // answer, 0 without one. Runs on a task thread.
  std::function<int()> check_saved_login;
  std::function<void()> logout;
  // The modal login dialog.
  std::function<void(QWidget* parent)> run_login_dialog;
  // Opens (or closes, when open) the account menu under `anchor`.
  std::function<void(QWidget* anchor)> toggle_user_menu;
};

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int WIDTH = 1180;
  static constexpr int HEIGHT = 740;
  static constexpr int MIN_WIDTH = 1000;
  static constexpr int MIN_HEIGHT = 660;
  static constexpr int LOGIN_CHECK_DELAY_MS = 800;
  static constexpr int UPDATE_CHECK_DELAY_MS = 3000;
  static constexpr int BALLOON_MS = 3000;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // ---- navigation ----
  void switch_page(const QString& key);
  void _on_nav_selected(const QString& key);
  QString current_page_key() const;
  // The page widget of a key ("workbench", "viewer", "cloudsync",
  // "dashboard", "settings", and "library", which the navigation never
  // shows); null for other keys.
  QWidget* page(const QString& key) const;

  // ---- messages and tasks ----
  void toast(const QString& text);
  Toast* toast_widget() const { return toast_; }
  // The shared task slot; see task_slot.h. Returns the started task or null.
  template <typename Work, typename R = TaskResult<Work>>
  TaskThread* _start_task(Work work, TaskHandlers<R> handlers = {}, const QString& busy_msg = {},
                          bool allow_cancel_current = true) {
    return shared_slot_->start(std::move(work), std::move(handlers), busy_msg,
                               allow_cancel_current);
  }
  bool _shared_stop_worker(int wait_ms = SharedTaskSlot::WAIT_MS);
  SharedTaskSlot* shared_slot() const { return shared_slot_; }

  // ---- account ----
  void set_account(AccountHooks hooks);
  bool is_logged_in() const;
  void open_login();
  // The account menu closed: when it logged the user out, say so.
  void _on_user_menu_closed();
  void _update_login_ui();
  void _refresh_cloudsync();
  void _validate_saved_token();

  // ---- windows ----
  void open_image_processor(const QImage& image = {});
  // Lets the editor's AI panel run its requests on the shared slot and open
  // the login.
  void install_ai_runner(image_processor::ImageProcessor* editor);
  QWidget* image_editor() const { return image_editor_; }
  void toggle_max_restore();
  void show_from_tray();
  void sync_from_tray();
  void quit_from_tray();
  // Whether quitting may go on: asks when a workbench task (a compile) runs,
  // which quitting would end. Every way out asks through this.
  bool confirm_quit();
  // The session ends (log-off, shutdown; Qt's commitDataRequest, Windows'
  // WM_QUERYENDSESSION): nothing may refuse the close, so the program quits
  // as from the tray, without a question.
  void _on_session_end();
  void check_for_updates(bool silent);
  // What a drop does: the first URL that is an existing local folder goes to
  // the workbench; files are ignored. True when a folder was taken.
  bool _load_dropped(const QList<QUrl>& urls);
  // Set by the client update: what `check_for_updates` runs.
  void set_update_checker(std::function<void(bool silent)> checker);

  // ---- parts, for the pages and the tests ----
  TitleBar* title_bar() const { return title_bar_; }
  Sidebar* sidebar() const { return sidebar_; }
  FloatingNavButton* floating_button() const { return floating_; }
  QSystemTrayIcon* tray_icon() const { return tray_; }
  QMenu* tray_menu() const { return tray_menu_; }
  bool tray_hint_shown() const { return tray_hint_shown_; }
  QRect tray_geometry() const { return tray_geometry_; }

  // Whether the desktop shows a system tray; where it has none, closing the
  // window quits, since a hidden window could never be reached again. Tests
  // replace the probe (an empty function restores the system's answer).
  static void set_tray_probe(std::function<bool()> probe);
  static bool tray_available();

  // 1180 × 740 (or `size`) centred in `available`, halves rounded down.
  static QRect centered_geometry(const QRect& available, const QSize& size = {WIDTH, HEIGHT});

 signals:
  // A folder dropped on the window, for the workbench to load.
  void workbench_folder_requested(const QString& folder);
  // The cloud page's full refresh is due.
  void cloudsync_refresh_requested();
  // The tray's "立即同步": the cloud page starts an immediate sync.
  void cloudsync_sync_requested();
  // The one-time tray balloon was shown.
  void tray_balloon_shown();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void _build_frame();
  void _build_pages();
  void _build_tray();
  void _add_page(const QString& key, QWidget* page);
  void _bring_up();
  void _raise_natively();

  TitleBar* title_bar_ = nullptr;
  Sidebar* sidebar_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QHash<QString, QScrollArea*> pages_;
  Toast* toast_ = nullptr;
  SharedTaskSlot* shared_slot_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* tray_menu_ = nullptr;
  FloatingNavButton* floating_ = nullptr;
  WakeListener* wake_ = nullptr;
  QPointer<QWidget> image_editor_;

  AccountHooks account_;
  std::function<void(bool)> update_checker_;
  bool really_quit_ = false;
  bool tray_hint_shown_ = false;
  QRect tray_geometry_;
};

}  // namespace tramelo::app
