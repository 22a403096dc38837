// The cloud page's own cloud calls: refresh, download, delete and upload,
// and the menus of a card or row.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>
#include <QTimer>

#include "dialogs/message_box.h"
#include "app/pages/cloud/cloud_sync_page.h"
#include "app/pages/cloud/folder_card.h"
#include "app/shell/main_window.h"
#include "app/tasks/task_thread.h"

namespace tramelo::app {

// A null client_ counts as logged out, so code that gets past this check can dereference client_.
bool CloudSyncPage::logged_in() const { return client_ && client_->logged_in(); }

// The gate for actions the user starts: it shows a toast when logged out, so callers just return
// on false.
bool CloudSyncPage::check_login() {
  if (logged_in()) return true;
  window_->toast("请先点击右上角头像登录");
  return false;
}

bool CloudSyncPage::task_running() const { return task_ && task_->isRunning(); }

// Fetches quota and file list in one task and stores both before drawing, so the page does not mix
// a new quota with an old list. refreshed() is emitted after success and after failure, but not on
// the logged-out path, which returns before a task starts.
void CloudSyncPage::refresh() {
  if (!logged_in()) {
    show_message("未登录\n\n点击右上角头像登录后即可使用云备份");
    status_->setText("未登录 · 云备份不可用");
    return;
  }
  struct Result {
    core::CloudQuota quota;
    std::vector<core::CloudFile> files;
  };
  // The task captures this pointer rather than the page, so the worker function touches no widget
  // or member; the results reach the page through the handlers.
  core::CloudClient* client = client_;
  TaskHandlers<Result> h;
  h.on_done = [this](Result result) {
    quota_ = result.quota;
    cloud_list_ = std::move(result.files);
    draw_quota();
    render();
    status_->setText(QString("就绪 · 云端 %1 个文件").arg(cloud_list_.size()));
    emit refreshed();
  };
  h.on_fail = [this](const QString& error) {
    show_message("云服务连接失败\n\n" + error.left(60) + "\n\n请确认已启动后端服务（启动后端.bat）");
    add_log("×", "刷新失败", error.left(40));
    emit refreshed();
  };
  task_ = window_->_start_task(
      [client](TaskThread&) {
        Result result;
        result.quota = core::cloud_user_quota(*client);
        result.files = core::cloud_list_files(*client);
        return result;
      },
      h);
}

// Flattens a selection into plain files. Folders are expanded from cloud_list_, the list stored by
// the last successful refresh, so no cloud call is made here. For a single file only id, name and
// size are filled in.
std::vector<core::CloudFile> CloudSyncPage::files_of(const std::vector<CloudEntry>& entries) const {
  std::vector<core::CloudFile> out;
  for (const CloudEntry& e : entries) {
    if (e.folder) {
      const auto below = cloud_files_below(cloud_list_, e.path);
      out.insert(out.end(), below.begin(), below.end());
    } else {
      core::CloudFile f;
      f.id = e.file_id;
      f.name = us(e.name);
      f.size = e.size;
      out.push_back(f);
    }
  }
  return out;
}

// Resolves the selection, asks for a target folder, then hands copies of both to start_transfer.
// There is no refresh afterwards, since a download leaves the cloud list as it was.
void CloudSyncPage::download_items(const std::vector<CloudEntry>& entries) {
  if (!check_login() || entries.empty()) return;
  std::vector<core::CloudFile> files;
  // Names ending in "/" stand for folders and have no content to save: "a/" is dropped, "a/b.pds"
  // is kept. If nothing remains, the selection held only empty folders.
  for (auto& f : files_of(entries))
    if (!f.name.empty() && f.name.back() != '/') files.push_back(f);
  if (files.empty()) return window_->toast("所选文件夹为空文件夹");
  // The dialog starts in the first sync folder when one is set. An empty result means the user
  // cancelled.
  const QString folder = dialogs::FileDialog::get_existing_directory(
      this, "选择保存目录",
      settings_.folders.empty() ? QString() : qs(settings_.folders.front().path));
  if (folder.isEmpty()) return;
  start_transfer(
      "下载",
      [files, target = us(folder)](core::CloudClient& client, const core::Progress& progress) {
        return core::cloud_download_files(client, files, target, progress);
      },
      [this, folder](const core::TransferResult& r) {
        add_log("↓", QString("下载 %1 个文件").arg(r.ok), folder);
        for (const auto& f : r.failures) add_log("×", qs(f.name), qs(f.error).left(40));
        status_->setText(QString("下载完成 · 成功 %1 · 失败 %2").arg(r.ok).arg(r.fail));
      });
}

// Unlike the download, this keeps names ending in "/", so they are deleted too and count in the
// number shown for confirmation.
void CloudSyncPage::delete_items(const std::vector<CloudEntry>& entries) {
  if (!check_login() || entries.empty()) return;
  const auto files = files_of(entries);
  if (files.empty()) return;
  QStringList names;
  // Three names at most keep the question short: files a, b, c and d show as "a、b、c...".
  for (std::size_t i = 0; i < files.size() && i < 3; ++i) names << qs(files[i].name);
  // The names and the dots go in through one arg() call, which replaces both places in a single
  // pass, so a "%3" inside a file name stays literal text.
  const QString text = QString("确定删除云端 %1 个文件？\n%2%3\n\n"
                               "同步目录里的对应文件也会在下次同步时删除。\n"
                               "该文件的所有历史版本都会删除，不可恢复！")
                           .arg(files.size())
                           .arg(names.join("、"), files.size() > 3 ? "..." : "");
  if (dialogs::MessageBox::question(this, "删除确认", text) != QMessageBox::Yes) return;
  start_transfer(
      "删除",
      [files](core::CloudClient& client, const core::Progress& progress) {
        return core::cloud_delete_files(client, files, progress);
      },
      [this](const core::TransferResult& r) {
        add_log("🗑", QString("删除 %1 个云端文件").arg(r.ok),
                r.fail ? QString("失败 %1").arg(r.fail) : QString());
        // The delay lets start_transfer show its toast before the list is fetched again. With the
        // page as receiver, the timer does not fire once the page is gone.
        QTimer::singleShot(300, this, &CloudSyncPage::refresh);
      });
}

void CloudSyncPage::upload_files() {
  if (!check_login()) return;
  const QStringList chosen = dialogs::FileDialog::get_open_file_names(
      this, "选择要上传的 PDS 文件", "PDS 文件 (*.pds);;所有文件 (*.*)");
  if (chosen.isEmpty()) return;
  // Paths are converted before the task starts, and the task owns its copy of them.
  std::vector<std::string> paths;
  for (const QString& p : chosen) paths.push_back(us(p));
  start_transfer(
      "上传",
      [paths](core::CloudClient& client, const core::Progress& progress) {
        return core::cloud_upload_files(client, paths, progress);
      },
      [this](const core::TransferResult& r) {
        add_log("↑", QString("手动上传 %1 个文件").arg(r.ok),
                r.fail ? QString("失败 %1").arg(r.fail) : QString());
        QTimer::singleShot(300, this, &CloudSyncPage::refresh);
      });
}

// Shared path of download, delete and upload: run does the work inside the task, done writes the
// log entry for that action, and the toast with the counts follows. Single files that failed are
// counted in the result and still arrive at on_done; on_fail handles a failure of the task as a
// whole.
void CloudSyncPage::start_transfer(const QString& verb, TransferRun run, TransferDone done) {
  core::CloudClient* client = client_;
  TaskHandlers<core::TransferResult> h;
  h.on_done = [this, verb, done](const core::TransferResult& r) {
    done(r);
    window_->toast(QString("%1完成：成功 %2，失败 %3").arg(verb).arg(r.ok).arg(r.fail));
  };
  h.on_fail = [this, verb](const QString& error) {
    add_log("×", verb + "失败", error.left(40));
    window_->toast(verb + "失败: " + error.left(60));
  };
  // task_ is the handle that task_running() asks. run is copied into the task because this
  // function returns before the work ends.
  task_ = window_->_start_task([client, run](TaskThread& t) { return run(*client, t.progress()); }, h);
}

// Lists the versions of one file in a task, lets the user pick one and passes it to
// restore_version. The handler keeps its own copy of entry, as the reference may be gone when the
// answer arrives.
void CloudSyncPage::show_versions(const CloudEntry& entry) {
  if (!check_login() || entry.folder) return;
  core::CloudClient* client = client_;
  TaskHandlers<std::vector<core::CloudVersion>> h;
  h.on_done = [this, entry](const std::vector<core::CloudVersion>& versions) {
    QStringList items;
    for (const auto& v : versions)
      items << QString("v%1 · %2 · %3")
                   .arg(v.version)
                   .arg(cloud_size_text(v.size), cloud_time_text(qs(v.created_at)));
    if (items.isEmpty()) return window_->toast("没有历史版本");
    const auto choice = dialogs::MessageBox::choose(
        this, "历史版本", QString("%1 的历史版本（选中的版本将恢复为最新版本）：").arg(entry.name),
        items);
    if (!choice) return;
    // The dialog returns the chosen text, so its position leads back to the version. With rows v5,
    // v4 and v3, choosing v4 gives index 1 and versions[1]. Row 0 is treated as the current
    // version and needs no restore; the items must therefore keep the order of versions.
    const auto index = items.indexOf(*choice);
    if (index <= 0) {
      if (index == 0) window_->toast("这已是最新版本");
      return;
    }
    restore_version(entry, versions[static_cast<std::size_t>(index)].version);
  };
  h.on_fail = [this](const QString& error) {
    window_->toast("获取历史版本失败: " + error.left(60));
  };
  task_ = window_->_start_task(
      [client, id = entry.file_id](TaskThread&) { return core::cloud_list_versions(*client, id); },
      h);
}

// Makes an older version the newest one in the cloud. The task gets the id, name and version by
// value, and the list is fetched again after success so that the page shows the new state.
void CloudSyncPage::restore_version(const CloudEntry& entry, std::int64_t version) {
  core::CloudClient* client = client_;
  TaskHandlers<void> h;
  h.on_done = [this, entry, version] {
    add_log("↑", "恢复历史版本", QString("%1 v%2").arg(entry.name).arg(version));
    window_->toast(QString("已将 v%1 恢复为最新版本").arg(version));
    QTimer::singleShot(300, this, &CloudSyncPage::refresh);
  };
  h.on_fail = [this](const QString& error) {
    add_log("×", "恢复历史版本失败", error.left(40));
    window_->toast("恢复失败: " + error.left(60));
  };
  task_ = window_->_start_task(
      [client, id = entry.file_id, name = us(entry.name), version](TaskThread&) {
        core::cloud_restore_version(*client, id, name, version);
      },
      h);
}

// Builds the menu for a folder or a file and blocks in exec() until it closes. Each action passes
// its entry on as a one-element selection, so the menu uses the same functions as a larger
// selection.
void CloudSyncPage::show_item_menu(CloudItem* item, const QPoint& global_pos) {
  // A copy, so the actions do not depend on the item widget while the menu or a dialog opened from
  // it is up.
  const CloudEntry entry = item->entry();
  QMenu menu(this);
  if (entry.folder) {
    // Counted with the same helper that files_of uses, so the number agrees with the one in the
    // delete question.
    const int n = static_cast<int>(cloud_files_below(cloud_list_, entry.path).size());
    menu.addAction("📂 打开文件夹", this, [this, entry] { open_folder(entry.path); });
    menu.addAction(QString("⬇ 下载整个文件夹（%1 个文件）").arg(n), this,
                   [this, entry] { download_items({entry}); });
    menu.addSeparator();
    menu.addAction(QString("🗑 删除文件夹（%1 个文件）").arg(n), this,
                   [this, entry] { delete_items({entry}); });
  } else {
    menu.addAction("⬇ 下载到本地...", this, [this, entry] { download_items({entry}); });
    menu.addAction("🗑 删除云端文件", this, [this, entry] { delete_items({entry}); });
    menu.addAction("🕘 历史版本", this, [this, entry] { show_versions(entry); });
    menu.addSeparator();
    menu.addAction("🗐 复制文件名", this, [this, entry] {
      QApplication::clipboard()->setText(entry.name);
      window_->toast("已复制文件名");
    });
  }
  menu.exec(global_pos);
}

}  // namespace tramelo::app
