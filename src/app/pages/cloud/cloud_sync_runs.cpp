// The cloud page's sync side: the sync folder, sync now, pause, the outcome,
// and automatic sync (the watcher and the schedule that decides when a run
// starts, and the hold of a sync that would delete much).
#include <QDateTime>
#include <QDir>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "dialogs/message_box.h"
#include "app/look/widgets.h"
#include "app/pages/cloud/cloud_sync_page.h"
#include "app/pages/cloud/sync_settings_dialog.h"
#include "app/shell/main_window.h"
#include "app/tasks/task_thread.h"
#include "platform/platform.h"

namespace tramelo::app {

namespace {

QString native(const std::string& path) {
  return QString::fromStdString(platform::current().native_path(path).string());
}

// The folder and its subfolders in a top-down walk: a visited folder adds all
// its subfolders, then each is visited in turn; at most `limit` in all.
void collect_folders(const QString& dir, QStringList& out, int limit) {
  const QStringList subs =
      QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  QStringList added;
  for (const QString& s : subs) {
    if (out.size() >= limit) return;
    out << dir + "/" + s;
    added << out.back();
  }
  for (const QString& a : added) {
    if (out.size() >= limit) return;
    collect_folders(a, out, limit);
  }
}

}  // namespace

void CloudSyncPage::reload_settings() {
  settings_ = core::get_sync_settings();
  draw_sync_folders();
  if (settings_.last_sync_ts <= 0) {
    last_sync_->setText("⏱ 上次同步: 从未");
  } else {
    const auto t = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(settings_.last_sync_ts * 1000));
    last_sync_->setText("⏱ 上次同步: " + t.toLocalTime().toString("yyyy-MM-dd HH:mm"));
  }
}

void CloudSyncPage::draw_sync_folders() {
  while (QLayoutItem* li = chips_->takeAt(0)) {
    if (li->widget()) li->widget()->deleteLater();
    delete li;
  }
  if (settings_.folders.empty()) {
    auto* none = new QLabel("未设置（点右上角「选择目录」）", chips_host_);
    none->setStyleSheet("font-size: 12px; color: #94A3B8;");
    chips_->addWidget(none);
  }
  for (const auto& f : settings_.folders) {
    auto* chip = new QFrame(chips_host_);
    chip->setObjectName("SyncChip");
    chip->setStyleSheet(
        "#SyncChip { background: #F8FAFC; border: 1px solid #E2E8F0; border-radius: 10px; }");
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 3, 8, 3);
    row->setSpacing(5);
    auto* text = new QLabel("📁 " + qs(f.path), chip);
    text->setStyleSheet("font-size: 12px;");
    row->addWidget(text);
    auto* x = new ClickLabel("✕", {}, chip);
    x->setStyleSheet("font-size: 11px; color: #94A3B8;");
    x->setCursor(Qt::PointingHandCursor);
    const QString path = qs(f.path);
    connect(x, &ClickLabel::clicked, this, [this, path] { remove_sync_folder(path); });
    row->addWidget(x);
    chips_->addWidget(chip);
  }
  chips_->addStretch(1);
}

void CloudSyncPage::choose_sync_folder() {
  if (!check_login()) return;
  const QString dir = dialogs::FileDialog::get_existing_directory(
      this, "选择要同步的文件夹", qs(platform::current().desktop_dir()));
  if (dir.isEmpty()) return;
  const std::string path = core::normalise_sync_path(us(dir));
  if (!settings_.folders.empty() && settings_.folders.front().path == path)
    return window_->toast("该文件夹已是同步目录");
  const bool had = !settings_.folders.empty();
  core::save_sync_settings({{"folders", core::AppConfig::array({path})}});
  held_folder_.clear();
  reload_settings();
  arm_auto_sync();
  add_log("ℹ", had ? "更换同步目录" : "添加同步目录", qs(path));
  window_->toast("已设为同步目录，实时自动备份已开启");
}

void CloudSyncPage::remove_sync_folder(const QString& path) {
  core::AppConfig kept = core::AppConfig::array();
  bool found = false;
  for (const auto& f : settings_.folders) {
    if (qs(f.path) == path) found = true;
    else kept.push_back(f.path);
  }
  if (!found) return;
  core::save_sync_settings({{"folders", kept}});
  if (held_folder_ == path) held_folder_.clear();
  reload_settings();
  arm_auto_sync();
  add_log("ℹ", "移除同步目录", path);
}

void CloudSyncPage::sync_now(bool confirm_deletions, bool restore_deletions) {
  if (!check_login()) return;
  if (settings_.folders.empty()) {
    window_->toast("请先选择同步文件夹");
    choose_sync_folder();
    return;
  }
  // A sync the user asks for answers the deletion question again.
  held_folder_.clear();
  core::CloudClient* client = client_;
  const core::SyncSettings settings = settings_;
  TaskHandlers<core::SyncRunResult> h;
  h.on_progress = [this](const QString& text) {
    set_dot("#D97706");
    status_->setText("⏳ 同步中：" + (text.isEmpty() ? QString("...") : text));
  };
  h.on_done = [this](const core::SyncRunResult& result) { on_sync_done(result, false); };
  h.on_fail = [this](const QString& error) { on_sync_failed(error); };
  task_ = window_->_start_task(
      [client, settings, confirm_deletions, restore_deletions](TaskThread& t) {
        // A paused run still shows what it did.
        t.deliver_result_when_cancelled();
        return core::run_cloud_sync(*client, settings, t.progress(), confirm_deletions,
                                    restore_deletions);
      },
      h);
  if (task_) {
    ++sync_runs_;
    syncing_ = true;
    // A replaced run reports nothing; its end still ends the quiet time.
    connect(task_, &QThread::finished, this, [this] { syncing_ = false; });
  }
}

void CloudSyncPage::on_sync_done(const core::SyncRunResult& r, bool) {
  syncing_ = false;
  for (const auto& line : r.lines) add_log(qs(line.symbol), qs(line.name), qs(line.detail));
  const auto& s = r.totals;
  set_dot(s.failed == 0 ? "#059669" : "#D97706");
  const QString state = r.cancelled ? "已暂停" : "同步完成";
  QString status = QString("%1 · 上传 %2 · 下载 %3 · 最新 %4 · 失败 %5")
                       .arg(state)
                       .arg(s.uploaded)
                       .arg(s.downloaded)
                       .arg(s.skipped)
                       .arg(s.failed);
  // Both kept, or left untouched: the user should know where to look.
  if (s.conflicts > 0) status += QString(" · 冲突 %1（已保留两份）").arg(s.conflicts);
  if (s.left_alone > 0) status += QString(" · 跳过 %1").arg(s.left_alone);
  status_->setText(status);
  reload_settings();
  arm_auto_sync();
  QTimer::singleShot(300, this, &CloudSyncPage::refresh);
  if (settings_.notify_done)
    window_->toast(QString("同步%1：上传 %2，下载 %3，删云端 %4，删本地 %5")
                       .arg(r.cancelled ? "已暂停" : "完成")
                       .arg(s.uploaded)
                       .arg(s.downloaded)
                       .arg(s.del_cloud)
                       .arg(s.del_local));
  if (s.held && !r.cancelled) {
    // Held: nothing was deleted or transferred. Automatic sync of this folder
    // stops until the user answers, so a timer or the watcher cannot ask
    // again and again.
    held_folder_ = qs(r.held_folder);
    status_->setText(QString("⚠ 同步已暂缓 · 待确认删除：本地 %1 个，云端 %2 个")
                         .arg(s.held_delete_local)
                         .arg(s.held_delete_cloud));
    set_dot("#D97706");
    add_log("ℹ", "同步已暂缓", "删除文件过多，等待确认");
    QTimer::singleShot(0, this, [this, r] { ask_held(r); });
  }
  emit sync_finished();
}

void CloudSyncPage::ask_held(const core::SyncRunResult& r) {
  QStringList sides;
  if (r.totals.held_delete_local) sides << QString("本地 %1 个文件").arg(r.totals.held_delete_local);
  if (r.totals.held_delete_cloud) sides << QString("云端 %1 个文件").arg(r.totals.held_delete_cloud);
  const QString text =
      QString("本次同步将删除%1。\n\n这通常是因为同步目录被清空或移动过。\n请选择：").arg(sides.join("、"));
  const QString carry = "执行这些删除";
  // Restoring fetches back what the side that lost its files is missing: the
  // local folder's from the cloud, the cloud's from this computer.
  const bool local_lost = r.totals.held_delete_cloud > 0, cloud_lost = r.totals.held_delete_local > 0;
  const QString restore = local_lost && cloud_lost ? "两边都恢复，不删除任何文件"
                          : cloud_lost             ? "把本地文件恢复到云端"
                                                   : "从云端恢复本地文件";
  const QString wait = "暂不同步，以后再决定";
  // Anything but a choice to act leaves the folder held (automatic sync stays away).
  const auto choice = dialogs::MessageBox::choose(this, "同步删除确认", text, {wait, restore, carry});
  if (!choice || *choice == wait) return;
  held_folder_.clear();
  sync_now(*choice == carry, *choice == restore);
}

void CloudSyncPage::on_sync_failed(const QString& error) {
  syncing_ = false;
  schedule_->note_failed();
  set_dot("#D97706");
  status_->setText("同步失败：" + error.left(50));
  add_log("×", "同步失败", error.left(40));
  emit sync_finished();
}

void CloudSyncPage::pause() {
  if (!task_running()) return window_->toast("当前没有正在进行的同步");
  task_->cancel();
  add_log("ℹ", "已请求暂停", "等待当前文件处理完");
  window_->toast("正在暂停同步...");
}

void CloudSyncPage::arm_auto_sync() {
  const QStringList watched = watched_folders();
  if (!watched.isEmpty()) watcher_->removePaths(watched);
  schedule_->set_mode(settings_.freq, !settings_.folders.empty());
  if (settings_.folders.empty() || settings_.freq != core::AutoSyncSchedule::WATCH) return;
  const QString root = native(settings_.folders.front().path);
  if (!QDir(root).exists()) return;
  QStringList folders{root};
  collect_folders(root, folders, MAX_WATCHED);
  watcher_->addPaths(folders);
}

QStringList CloudSyncPage::watched_folders() const { return watcher_->directories(); }

bool CloudSyncPage::debounce_active() const { return schedule_->debounce_active(); }

void CloudSyncPage::on_folder_changed() {
  // The sync's own downloads and deletions; the re-arming at its end would
  // stop their debounce anyway, and a row in the log would mislead.
  if (syncing_) return;
  if (schedule_->note_change()) add_log("ℹ", "检测到文件变动", "3 秒后自动同步");
}

void CloudSyncPage::auto_trigger() {
  const bool held = !settings_.folders.empty() && !held_folder_.isEmpty() &&
                    held_folder_ == qs(settings_.folders.front().path);
  if (schedule_->may_start({logged_in(), task_running(), held})) sync_now();
}

void CloudSyncPage::on_settings_saved() {
  reload_settings();
  arm_auto_sync();
  const int f = settings_.freq;
  add_log("ℹ", "同步设置已更新",
          f == 0    ? QString("实时监控已开启，文件变动自动同步")
          : f == -1 ? QString("手动模式，保存设置时同步一次")
                    : QString("定时同步已开启，每 %1 分钟自动同步").arg(f));
  if (!settings_.folders.empty() && logged_in() && !task_running()) sync_now();
}

}  // namespace tramelo::app
