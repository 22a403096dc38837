// The cloud backup page: the account's cloud files as a folder tree (grid of
// cards or list of rows), upload, download and delete, the quota, an activity
// log, and the sync side: the sync folder, sync now, pause and automatic sync
// (file watcher, interval timer, a 30-s back-off after a failed run).
//
// Every cloud call runs as one task on the main window's shared slot; the
// page gathers what it needs first and formats the typed result afterwards.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/pages/cloud/cloud_entries.h"
#include "core/cloud/auto_sync.h"
#include "core/cloud/cloud_batch.h"
#include "core/cloud/sync_settings.h"

class QCheckBox;
class QFileSystemWatcher;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class QScrollArea;

namespace tramelo::app {

class CloudItem;
class MainWindow;
class TaskThread;

class CloudSyncPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int LOG_ROWS = 40;
  static constexpr int MAX_WATCHED = 200;

  CloudSyncPage(MainWindow* window, core::CloudClient* client);
  ~CloudSyncPage() override;

  // ---- browsing ----
  void refresh();
  void render();
  void open_folder(const QString& path);
  void set_view_mode(int mode);
  int view_mode() const { return view_mode_; }
  const std::vector<CloudEntry>& entries() const { return entries_; }
  const std::vector<CloudItem*>& items() const { return items_; }
  QString message_text() const;  // the message shown in place of files, if any

  // ---- transfers ----
  void download_items(const std::vector<CloudEntry>& entries);
  void delete_items(const std::vector<CloudEntry>& entries);
  // Lists the versions the cloud keeps of a file; the one chosen is uploaded
  // again as the newest (the others stay).
  void show_versions(const CloudEntry& entry);
  void upload_files();
  std::vector<CloudEntry> selected_entries() const;

  // ---- sync ----
  void choose_sync_folder();
  void remove_sync_folder(const QString& path);
  // confirm_deletions carries out deletions a run held; restore_deletions
  // fetches back, from the other side, what they would have deleted.
  void sync_now(bool confirm_deletions = false, bool restore_deletions = false);
  void pause();
  void arm_auto_sync();
  void auto_trigger();
  void on_settings_saved();
  bool task_running() const;
  const core::SyncSettings& settings() const { return settings_; }
  QStringList watched_folders() const;
  bool debounce_active() const;
  // The folder whose automatic sync waits for the deletion question.
  QString held_folder() const { return held_folder_; }

  // ---- for tests and the main window ----
  QLabel* status_label() const { return status_; }
  QLabel* heading_label() const { return heading_; }
  QLineEdit* search_box() const { return search_; }
  QCheckBox* select_all_box() const { return select_all_; }
  QPushButton* settings_button() const { return settings_btn_; }
  // Log rows as "symbol message detail", newest first.
  QStringList log_lines() const;
  bool first_refresh_done() const { return refreshed_once_; }
  void mark_refreshed() { refreshed_once_ = true; }
  int sync_runs_started() const { return sync_runs_; }

  void add_log(const QString& kind, const QString& message, const QString& detail = {});

 signals:
  // A sync run ended (complete, paused or failed); for tests and the tray.
  void sync_finished();
  void refreshed();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // A batch download, upload or deletion on the shared slot: `run` on the
  // task, `done` with its result, then "<verb>完成：成功 n，失败 m"; a failed
  // task is logged and shown as "<verb>失败: …".
  using TransferRun = std::function<core::TransferResult(core::CloudClient&, const core::Progress&)>;
  using TransferDone = std::function<void(const core::TransferResult&)>;
  void start_transfer(const QString& verb, TransferRun run, TransferDone done);
  void build();
  QWidget* build_status_bar();
  QWidget* build_tool_row();
  QWidget* build_header();
  QWidget* build_log_panel();
  QWidget* build_bottom_bar();
  void show_message(const QString& text);
  void clear_views();
  void update_breadcrumbs();
  void draw_quota();
  void reload_settings();
  void draw_sync_folders();
  void show_item_menu(CloudItem* item, const QPoint& global_pos);
  void restore_version(const CloudEntry& entry, std::int64_t version);
  bool check_login();
  bool logged_in() const;
  std::vector<core::CloudFile> files_of(const std::vector<CloudEntry>& entries) const;
  void set_dot(const char* colour);
  void on_sync_done(const core::SyncRunResult& r, bool confirmed);
  void on_sync_failed(const QString& error);
  void on_folder_changed();
  void ask_held(const core::SyncRunResult& r);

  MainWindow* window_;
  core::CloudClient* client_;
  std::vector<core::CloudFile> cloud_list_;
  std::optional<core::CloudQuota> quota_;
  QString current_folder_;
  int view_mode_ = 0;
  std::vector<CloudEntry> entries_;
  std::vector<CloudItem*> items_;
  QPointer<TaskThread> task_;
  bool refreshed_once_ = false;
  core::SyncSettings settings_;
  QString held_folder_;
  int sync_runs_ = 0;
  bool syncing_ = false;

  QLabel* quota_label_ = nullptr;
  QProgressBar* quota_bar_ = nullptr;
  QLabel* last_sync_ = nullptr;
  QPushButton* settings_btn_ = nullptr;
  QHBoxLayout* chips_ = nullptr;
  QWidget* chips_host_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* crumbs_ = nullptr;
  QCheckBox* select_all_ = nullptr;
  QLabel* heading_ = nullptr;
  QPushButton* grid_btn_ = nullptr;
  QPushButton* list_btn_ = nullptr;
  QStackedWidget* views_ = nullptr;
  QWidget* grid_host_ = nullptr;
  QGridLayout* grid_ = nullptr;
  QWidget* list_host_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QLabel* message_ = nullptr;
  QVBoxLayout* log_rows_ = nullptr;
  QScrollArea* log_area_ = nullptr;
  QLabel* dot_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* pause_btn_ = nullptr;

  QFileSystemWatcher* watcher_ = nullptr;
  std::unique_ptr<core::AutoSyncSchedule> schedule_;
};

}  // namespace tramelo::app
