// The workbench's other batch actions: machine sheets, yarn ratio workbooks,
// batch rename with its undo, and sending machine files to a USB stick.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QSpinBox>

#include <memory>

#include "dialogs/message_box.h"
#include "app/pages/workbench/compile_settings_dialog.h"
#include "app/pages/workbench/workbench_page.h"
#include "app/shell/main_window.h"
#include "core/config/app_config.h"
#include "core/patterns/folders.h"
#include "core/patterns/rename_usb.h"
#include "core/workbooks/machine_sheet.h"
#include "core/workbooks/yarn_workbook.h"
#include "platform/platform.h"
#include "imaging/qt_text.h"

namespace tramelo::app {

namespace {


}  // namespace

// Gathers what both workbook batches share: the folder, the restart settings, the nozzles to leave
// out and the window to protect. The compile options stay unset, and the settings dialog's own
// output choices are not copied, so the caller has to switch on the one output it wants.
core::WorkbenchBatchOptions WorkbenchPage::_workbook_batch_options() const {
  const CompileSettingsValues v = settings_->values();
  core::WorkbenchBatchOptions o;
  o.folder = folder_.toStdString();
  o.outputs.restart_enabled = v.restart_enabled;
  o.outputs.restart_interval = v.restart_interval;
  o.exclude_nozzles = v.exclude_nozzles();
  o.protect_hwnd = _main_hwnd();
  return o;
}

// Runs one core batch as a long task on the page's slot, with progress shown in the status line.
// The options are moved into the task, so the worker reads no page members while it runs; done
// receives the result, including one that carries an error text.
void WorkbenchPage::_start_batch(const QString& busy_text, core::WorkbenchBatchOptions options,
                                 std::function<void(const core::WorkbenchBatchResult&)> done) {
  TaskHandlers<core::WorkbenchBatchResult> h;
  h.on_progress = [this](const QString& text) { set_status_text(text); };
  h.on_done = std::move(done);
  _start_long_task(
      busy_text,
      [options = std::move(options)](TaskThread& t) mutable {
        // The progress sink belongs to the task's thread object, which the caller does not have
        // yet, so it is filled in here; writing to the captured options is why the lambda is
        // mutable.
        options.progress = t.progress();
        return core::run_workbench_batch(options);
      },
      std::move(h));
}

void WorkbenchPage::do_gen_xlsx() {
  if (!_folder_ok()) {
    toast("请先拖放文件夹");
    return;
  }
  core::WorkbenchBatchOptions o = _workbook_batch_options();
  o.outputs.machine_sheets = true;
  _start_batch("正在生成表格...", std::move(o), [this](const core::WorkbenchBatchResult& r) {
    // An error of the whole batch returns here, before r.sheets is read for its counts.
    if (!r.error.empty()) {
      set_status_text(QString("生成表格失败: %1").arg(qs(r.error)), true);
      toast(QString("生成表格失败: %1").arg(qs(r.error)));
      return;
    }
    const int ok = r.sheets->ok(), total = r.sheets->total();
    const int left = r.sheets->files_left_out();
    const QString left_note = left > 0 ? QString("（%1 个文件未列入上机表）").arg(left) : QString();
    // Zero has to be tested first: with 0 of 0 sheets, ok == total would also hold and the text
    // would announce 0 finished sheets as a success. After that, 1 of 1 gets the short text, 3 of
    // 3 the count, and 2 of 3 the failure text in red.
    if (total == 0) {
      set_status_text("未找到PDS文件");
      toast("未找到PDS文件");
    } else if (total == 1 && ok == 1) {
      set_status_text("表格已生成" + left_note);
      toast("上机表已生成");
    } else if (ok == total) {
      set_status_text(QString("已生成 %1 张上机表（按子文件夹）").arg(ok) + left_note);
      toast(QString("已生成 %1 张上机表").arg(ok));
    } else {
      // The reason the first failed folder gave (a workbook open in Excel).
      const QString text = QString("表格生成: 成功%1/%2").arg(ok).arg(total);
      const QString why = qs(r.sheets->first_error());
      set_status_text(why.isEmpty() ? text : QString("%1（%2）").arg(text, why), true);
      toast(why.isEmpty() ? text : QString("%1（%2）").arg(text, why));
    }
  });
}

void WorkbenchPage::do_gen_yarn() {
  if (!_folder_ok()) {
    toast("请先拖放文件夹");
    return;
  }
  const std::string folder = folder_.toStdString();
  const auto targets = core::get_target_folders(folder);
  if (targets.empty()) {
    toast("未找到PDS文件");
    return;
  }
  // Each file in the target folders is checked before anything starts, so one message can name the
  // uncompiled ones together, and a single missing file is enough to stop the yarn run.
  QStringList missing;
  int total = 0;
  for (const auto& f : targets)
    for (const auto& p : core::find_pds_files(f)) {
      ++total;
      if (!core::check_pds_compiled(p)) missing << QFileInfo(qs(p)).fileName();
    }
  if (!missing.isEmpty()) {
    QString text = QString("以下 %1/%2 个 PDS 未编译（缺少 HCD 或 CNT+PAT 文件），无法生成纱线配比：\n\n")
                       .arg(missing.size())
                       .arg(total);
    // The box lists at most 15 names so that it stays readable; with 40 files missing it shows the
    // first 15 and then a line giving the 40.
    text += QStringList(missing.mid(0, 15)).join("\n");
    if (missing.size() > 15) text += QString("\n……（共 %1 个）").arg(missing.size());
    text += "\n\n请先执行“⚡ 自动编译”后再生成纱线配比。";
    dialogs::MessageBox::warning(this, "未编译无法生成纱线配比", text);
    set_status_text(QString("未编译无法生成纱线配比（%1/%2 个文件未编译）").arg(missing.size()).arg(total));
    return;
  }
  core::WorkbenchBatchOptions o = _workbook_batch_options();
  o.outputs.yarn_workbooks = true;
  _start_batch("正在后台模拟并生成纱线配比（恒强可被遮挡，无需值守）...", std::move(o),
               [this](const core::WorkbenchBatchResult& r) {
                 if (!r.error.empty()) {
                   set_status_text(QString("生成纱线配比失败: %1").arg(qs(r.error)), true);
                   toast(QString("生成纱线配比失败: %1").arg(qs(r.error)));
                   return;
                 }
                 // A workbook that could not be saved is reported before the counts are looked at,
                 // because it comes with a reason the user can act on.
                 if (const std::string why = r.yarn->first_save_error(); !why.empty()) {
                   // Saved folders keep their workbooks; the one that could not be saved says why.
                   set_status_text(QString("生成纱线配比失败: %1").arg(qs(why)), true);
                   toast(QString("生成纱线配比失败: %1").arg(qs(why)));
                   return;
                 }
                 const int ok = r.yarn->ok(), n = r.yarn->total(), failed = r.yarn->failed_files();
                 if (ok == n && failed == 0) {
                   const QString text = QString("纱线配比表已生成：%1 张").arg(ok);
                   set_status_text(text);
                   toast(text);
                   return;
                 }
                 QString text = QString("纱线配比表: %1/%2 张").arg(ok).arg(n);
                 if (failed > 0) text += QString("（%1 个文件提取失败）").arg(failed);
                 // Red depends on the workbooks alone. With 3 of 3 saved and 2 files whose
                 // readings failed, the text mentions the 2 files but keeps the normal colour;
                 // with 2 of 3 saved it turns red.
                 set_status_text(text, ok < n);
                 toast(QString("纱线配比表生成完成: %1/%2 张").arg(ok).arg(n));
               });
}

void WorkbenchPage::do_rename_action() {
  if (!_folder_ok()) {
    toast("请先拖放文件夹");
    return;
  }
  const QString find = rename_find_text();
  if (find.isEmpty()) {
    toast("请输入要查找的文本");
    return;
  }
  // The candidates come from the folder and the two texts, not from the table, so the rows' check
  // boxes play no part in a rename.
  const auto items = core::build_rename_preview(folder_.toStdString(), find.toStdString(),
                                                rename_replace_text().toStdString());
  if (items.empty()) {
    toast("没有找到包含\"" + find + "\"的文件");
    return;
  }
  const auto out = core::apply_rename(items, [this](const std::string& s) { set_status_text(qs(s)); });
  for (std::size_t i = 0; i < items.size(); ++i) {
    // By full path: two subfolders often hold files of the same name, and
    // each row must follow its own file.
    FileRow* row = _row_by_path(qs(items[i].path));
    // A file without a row has been handled on disk all the same; there is just nothing in the
    // table to update.
    if (!row) continue;
    if (out.item_ok[i]) {
      const QString dir = QFileInfo(qs(items[i].path)).absolutePath();
      // The row has to take on the new path as well as the new name, because undo_rename looks it
      // up by that path later.
      row->set_path_and_name(QDir(dir).filePath(qs(items[i].new_name)), qs(items[i].new_name));
      row->set_status("已改名");
    } else {
      row->set_status("改名失败");
    }
  }
  // Only the renames that worked form an undo step, and a run in which none did adds no step, so
  // an undo never spends itself on an empty batch.
  if (!out.succeeded.empty()) rename_history_.push_back(out.succeeded);
  QString text = QString("改名成功: %1个文件").arg(out.successes);
  if (!out.errors.empty()) text += QString("，失败: %1").arg(out.errors.size());
  set_status_text(text);
  toast(text);
  _refresh_preview_names();
}

void WorkbenchPage::undo_rename() {
  if (rename_history_.empty()) {
    toast("没有可撤回的改名");
    return;
  }
  // Takes back one rename run per call, the latest first. The batch leaves the history before the
  // files are touched, so the next call goes on to the run before it, even if some files of this
  // one could not be restored.
  const auto batch = std::move(rename_history_.back());
  rename_history_.pop_back();
  const auto out = core::undo_rename_batch(batch);
  for (const auto& item : out.restored_items) {
    const QString dir = QFileInfo(qs(item.path)).absolutePath();
    // The item holds the path from before the rename, while the row now sits under the new name.
    // For D:/p/a.pds renamed to b.pds, the row is looked up as D:/p/b.pds and then given
    // D:/p/a.pds again.
    if (FileRow* row = _row_by_path(QDir(dir).filePath(qs(item.new_name)))) {
      row->set_path_and_name(qs(item.path), qs(item.old_name));
      row->set_status("待修改");
    }
  }
  QString text = QString("已撤回改名: %1个文件").arg(out.restored);
  if (out.errors > 0) text += QString("，失败: %1").arg(out.errors);
  set_status_text(text);
  toast(text);
  _refresh_preview_names();
}

void WorkbenchPage::send_usb() {
  if (!_folder_ok()) {
    toast("请先拖放文件夹");
    return;
  }
  const auto drives = core::list_usb_drives();
  if (drives.empty()) {
    dialogs::MessageBox::information(this, "提示", "未检测到U盘");
    return;
  }
  QString drive = qs(drives.front());
  if (drives.size() > 1) {
    QStringList items;
    for (const auto& d : drives) items << qs(d);
    const auto chosen = dialogs::MessageBox::choose(this, "选择U盘", "检测到多个U盘，请选择:", items);
    // Closing the choice without picking a drive ends the action with no message. A single drive
    // is used without asking.
    if (!chosen) return;
    drive = *chosen;
  }
  // The list is made before the task starts and copied into it, so an empty folder is answered at
  // once and the worker sends just these files.
  const auto files = core::collect_send_files(folder_.toStdString());
  if (files.empty()) {
    dialogs::MessageBox::information(this, "提示", "文件夹中没有HCD/PAT/CNT/PRM文件");
    return;
  }
  TaskHandlers<core::SendOutcome> h;
  h.on_progress = [this](const QString& text) { set_status_text(text); };
  // The drive's name is captured by value, since this handler runs after send_usb has returned.
  h.on_done = [this, drive](const core::SendOutcome& out) {
    const int copied = out.copied, failed = out.failed;
    QString status = QString("U盘 %1 发送完成 成功: %2 个").arg(drive).arg(copied);
    QString box = QString("U盘 %1 发送完成\n成功: %2 个").arg(drive).arg(copied);
    if (failed > 0) {
      status += QString(" 失败: %1 个").arg(failed);
      box += QString("\n失败: %1 个").arg(failed);
    }
    set_status_text(status);
    dialogs::MessageBox::information(this, "发送完成", box);
  };
  h.on_fail = [this](const QString& error) { toast(QString("U盘发送失败: %1").arg(error)); };
  const std::string d = drive.toStdString();
  _start_long_task(
      QString("正在发送到U盘 %1...").arg(drive),
      [d, files](TaskThread& t) {
        return core::send_files_to_usb(d, files, [&t](const std::string& s) { t.progress().status(s); });
      },
      std::move(h));
}

}  // namespace tramelo::app
