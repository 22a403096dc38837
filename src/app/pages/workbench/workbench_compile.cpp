// The compile run of the workbench: the options gathered from the controls,
// one core batch run on the page's slot (backup, engine, machine sheets,
// yarn workbooks), its result turned into texts; and the undo of the last
// changing compile.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <future>
#include <utility>

#include "dialogs/message_box.h"
#include "app/pages/workbench/compile_settings_dialog.h"
#include "app/pages/workbench/workbench_page.h"
#include "core/compile/backup.h"
#include "core/config/app_config.h"
#include "core/workbench/compile_journal.h"
#include "core/workbench/compile_undo.h"
#include "imaging/qt_text.h"

namespace tramelo::app {

namespace {


// The tail of the success line: what the sheets and yarn workbooks came to.
// Returns whether any of them failed.
bool workbook_tail(const core::WorkbenchBatchResult& r, QString& tail) {
  bool failed = false;
  if (r.sheets) {
    const int ok = r.sheets->ok(), n = r.sheets->total();
    if (n == 1 && ok == 1) {
      tail += "，上机表已生成";
    } else if (ok == n && n > 1) {
      tail += QString("，已生成 %1 张上机表").arg(ok);
    } else {
      tail += QString("，上机表: 成功%1/%2").arg(ok).arg(n);
      if (!r.sheets->first_error().empty()) tail += QString("（%1）").arg(qs(r.sheets->first_error()));
      failed = true;
    }
    if (const int left = r.sheets->files_left_out(); left > 0)
      tail += QString("（%1 个文件未列入上机表）").arg(left);
  }
  if (r.yarn) {
    const int ok = r.yarn->ok(), n = r.yarn->total(), bad = r.yarn->failed_files();
    if (ok == n && bad == 0) {
      tail += QString("，纱线配比表 %1 张").arg(ok);
    } else {
      tail += QString("，纱线配比表: %1/%2 张").arg(ok).arg(n);
      if (bad > 0) tail += QString("（%1 个文件提取失败）").arg(bad);
      if (!r.yarn->first_save_error().empty()) {
        tail += QString("（%1）").arg(qs(r.yarn->first_save_error()));
        failed = true;
      }
    }
  }
  return failed;
}

}  // namespace

QString WorkbenchPage::_compile_backup_dir(const QString& folder) const {
  return qs(core::compile_backup_dir(folder.toStdString()));
}

core::WorkbenchBatchOptions WorkbenchPage::_compile_batch_options(const QStringList& targets) const {
  const CompileSettingsValues v = settings_->values();
  core::CompileOptions c;
  c.import_cop = import_cop_->isChecked();
  c.cop_file = cop_list_->currentText().trimmed().toStdString();
  c.custom_cop_path = custom_cop_path_.toStdString();
  c.loaded_folder = folder_.toStdString();
  c.restart_enabled = v.restart_enabled;
  c.restart_interval = v.restart_interval;
  c.gen_yarn_ratio = v.gen_yarn;
  c.compile_as_cnt = cnt_box_->isChecked();
  if (v.mod_machine) c.mod_machine = v.mod_machine->toStdString();
  c.mod_width = v.mod_width;
  c.mod_needle = v.mod_needle;

  core::WorkbenchBatchOptions o;
  o.folder = folder_.toStdString();
  o.compile = std::move(c);
  for (const auto& t : targets) o.files.push_back(t.toStdString());
  o.protect_hwnd = _main_hwnd();
  o.outputs = v.outputs();
  o.exclude_nozzles = v.exclude_nozzles();
  // The two output boxes and the restart keys count as they stand when the
  // engine returns; they are read through the interface thread, or as they
  // stood at the start when the page does not answer (it is going away).
  QPointer<const WorkbenchPage> self(this);
  const core::WorkbenchOutputChoices at_start = o.outputs;
  o.read_outputs_after_compile = [self, at_start] {
    auto promise = std::make_shared<std::promise<core::WorkbenchOutputChoices>>();
    auto future = promise->get_future();
    QMetaObject::invokeMethod(
        qApp,
        [self, promise, at_start] {
          promise->set_value(self ? self->settings()->values().outputs() : at_start);
        },
        Qt::QueuedConnection);
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return at_start;
    return future.get();
  };
  return o;
}

void WorkbenchPage::do_compile() {
  if (!_folder_ok()) {
    toast("请先拖放文件夹");
    return;
  }
  const QStringList targets = _target_paths();
  if (targets.isEmpty()) {
    toast("未找到PDS文件");
    return;
  }
  core::WorkbenchBatchOptions options = _compile_batch_options(targets);
  if (!_confirm_replacing(options)) return;
  // A new run replaces the journal of one cut short earlier.
  pending_resume_.reset();
  resume_btn_->hide();
  _run_compile(std::move(options), targets);
}

bool WorkbenchPage::_confirm_replacing(const core::WorkbenchBatchOptions& options) {
  // Say what will no longer be possible before it goes: going on with a cut
  // run, and undoing the last changing compile of this folder.
  QStringList lost;
  std::string error;
  const auto journal = core::read_compile_journal(&error);
  if ((journal && journal->unfinished()) || !error.empty())
    lost << "上次未完成的编译将无法继续";
  if (options.compile && options.compile->changes_requested() && core::undoable_backup(options.folder))
    lost << "上次编译的修改将无法再撤回（备份将被替换）";
  if (lost.isEmpty()) return true;
  return dialogs::MessageBox::question(this, "开始新的编译", lost.join("；") + "。确定开始新的编译？") ==
         QMessageBox::Yes;
}

void WorkbenchPage::_run_compile(core::WorkbenchBatchOptions options, const QStringList& targets) {
  options.journal = true;
  // Rows by target index, so a status lands on the file it is about.
  QVector<QPointer<FileRow>> target_rows;
  for (const auto& path : targets) target_rows << QPointer<FileRow>(_row_by_path(path));

  TaskHandlers<core::WorkbenchBatchResult> h;
  h.on_progress = [this](const QString& text) { set_status_text(text); };
  h.on_file_status = [target_rows](int index, const QString& status) {
    if (index >= 0 && index < target_rows.size() && target_rows[index])
      target_rows[index]->set_status(status);
  };
  h.on_payload = [this](const QVariant& data) {
    const auto ref = data.value<CompileBackupRef>();
    backup_folder_ = ref.folder;
    backup_dir_ = ref.slot;
  };
  h.on_done = [this, target_rows](const core::WorkbenchBatchResult& r) {
    // Rows of files whose save-back was not confirmed show what the file
    // really holds now, not the width they had before.
    for (int i = 0; i < target_rows.size() && i < static_cast<int>(r.machine_info.size()); ++i) {
      if (!target_rows[i]) continue;
      FileEntry e = target_rows[i]->entry();
      const auto& info = r.machine_info[static_cast<std::size_t>(i)];
      e.type = info.type ? qs(*info.type) : QString();
      e.width = info.width;
      e.needle = info.needle;
      target_rows[i]->update_info(e);
    }
    _show_compile_result(r);
    _offer_resume();
  };
  h.on_fail = [this](const QString& error) {
    toast(QString("自动编译失败: %1").arg(error));
    _offer_resume();
  };

  _start_long_task(
      "正在后台自动编译（恒强可被遮挡，无需值守）...",
      [options = std::move(options)](TaskThread& t) mutable {
        options.progress = t.progress();
        options.on_file_status = [&t](int i, const std::string& s) { t.emit_file_status(i, s); };
        options.on_backup = [&t](const std::string& folder, const std::string& slot) {
          t.emit_payload(QVariant::fromValue(CompileBackupRef{qs(folder), qs(slot)}));
        };
        return core::run_workbench_batch(options);
      },
      std::move(h));
}

void WorkbenchPage::_offer_resume() {
  std::string error;
  const auto journal = core::read_compile_journal(&error);
  if (!error.empty()) {
    // A journal this release cannot go on with is said, not guessed at.
    core::_slog("compile journal: " + error);
    set_status_warning(qs(error));
  }
  // A command-line run has no folder to show; it goes on from there.
  if (!journal || journal->folder.empty() || !journal->unfinished()) {
    resume_btn_->hide();
    return;
  }
  if (journal->files_done())
    resume_btn_->setText("上机表和纱线配比表尚未生成");
  else
    resume_btn_->setText(QString("继续上次未完成的编译（已完成 %1/%2）")
                             .arg(journal->done_count())
                             .arg(journal->files.size()));
  resume_btn_->show();
}

void WorkbenchPage::do_resume() {
  std::string error;
  auto journal = core::read_compile_journal(&error);
  if (!journal || journal->folder.empty()) {
    resume_btn_->hide();
    toast(error.empty() ? QString("没有未完成的编译") : qs(error));
    return;
  }
  const bool only_workbooks = journal->files_done();
  const QString go_on = only_workbooks ? "生成表格" : "继续编译", drop = "放弃这次编译";
  const QString what =
      only_workbooks ? QString("上次的编译已完成 %1 个文件，但上机表和纱线配比表尚未生成。").arg(journal->files.size())
                     : QString("上次的编译在 %1/%2 个文件后中断。").arg(journal->done_count()).arg(journal->files.size());
  const auto choice = dialogs::MessageBox::choose(this, "继续上次未完成的编译",
                                                  what + "放弃后将无法继续；已编译文件的修改仍可撤回。",
                                                  {go_on, drop});
  if (!choice) return;
  if (*choice == drop) {
    core::clear_compile_journal();
    resume_btn_->hide();
    set_status_text("已放弃上次未完成的编译");
    return;
  }
  const QString folder = qs(journal->folder);
  if (!QFileInfo(folder).isDir()) {
    toast(QString("文件夹不存在: %1").arg(folder));
    return;
  }
  pending_resume_ = std::move(journal);
  resume_btn_->hide();
  // The rows come first, so each file's status shows on its row.
  if (folder_ == folder && !rows().isEmpty() && !busy_) {
    _start_resume();
    return;
  }
  load_folder(folder);
}

void WorkbenchPage::_start_resume() {
  if (!pending_resume_ || rows().isEmpty()) return;
  core::WorkbenchBatchOptions o;
  o.resume = std::exchange(pending_resume_, std::nullopt);
  o.protect_hwnd = _main_hwnd();
  QStringList targets;
  for (const auto& f : o.resume->files) targets << qs(f);
  _run_compile(std::move(o), targets);
}

void WorkbenchPage::_show_compile_result(const core::WorkbenchBatchResult& r) {
  const QString counts = QString("%1/%2").arg(std::max(r.compile_result, 0)).arg(r.targets);
  if (r.busy) {
    // Refused before anything changed: the other run goes on undisturbed.
    set_status_text(qs(r.error), true);
    toast(qs(r.error));
    return;
  }
  if (!r.error.empty()) {
    // The backup, a template or a workbook title ended the run.
    set_status_text(QString("自动编译失败: %1").arg(qs(r.error)), true);
    toast(QString("自动编译失败: %1").arg(qs(r.error)));
    return;
  }
  // What went wrong besides the run as a whole: files that failed (with the
  // first reason) and save-backs that were not confirmed.
  QString problems;
  int failed_files = 0;
  QString first_reason;
  for (const auto& f : r.report.files) {
    if (f.outcome == core::FileOutcome::compiled || f.outcome == core::FileOutcome::not_reached) continue;
    ++failed_files;
    if (first_reason.isEmpty()) first_reason = qs(f.detail);
  }
  if (failed_files > 0) problems += QString("，%1 个文件失败（%2）").arg(failed_files).arg(first_reason);
  if (const int n = r.report.save_unconfirmed(); n > 0)
    problems += QString("，%1 个文件机型参数未确认保存").arg(n);
  if (!r.backup_record_error.empty())
    problems += QString("，撤回记录未保存（%1）").arg(qs(r.backup_record_error));
  if (const int lost = core::record_errors(r.report); lost > 0) {
    QString why;
    for (const auto& f : r.report.files)
      if (!f.record_error.empty()) {
        why = qs(f.record_error);
        break;
      }
    problems += QString("，%1 个文件的编译记录未写入（%2）").arg(lost).arg(why);
  }
  if (!r.journal_error.empty())
    problems += QString("，中断后无法继续（编译记录无法写入: %1）").arg(qs(r.journal_error));

  if (r.report.stopped() || r.compile_result < 0) {
    // A run that broke off never reads as a success: its reason stays.
    const QString why = qs(r.engine_error.empty() ? r.report.stop_text : r.engine_error);
    QString tail;
    workbook_tail(r, tail);
    if (r.compile_result > 0 || failed_files > 0)
      set_status_text(QString("编译中止: %1（已编译 %2个文件%3%4）").arg(why, counts, tail, problems), true);
    else
      set_status_text(why, true);
    const QString prefix = "自动编译失败: ";
    toast(why.startsWith(prefix) ? why : prefix + why);
    return;
  }
  if (r.compile_result == 0) {
    set_status_text(QString("编译失败: %1个文件%2").arg(counts, problems), true);
    toast(QString("自动编译失败: 成功 %1 个文件").arg(counts));
    return;
  }
  QString tail;
  const bool workbook_failed = workbook_tail(r, tail);
  const QString line = QString("编译成功: %1个文件%2%3").arg(counts, tail, problems);
  // Failed files and lost records read in red, as before; readings or sheet
  // rows left out of a good run read as a warning.
  const bool partial = (r.yarn && r.yarn->failed_files() > 0) || (r.sheets && r.sheets->files_left_out() > 0);
  if (workbook_failed || !problems.isEmpty()) set_status_text(line, true);
  else if (partial) set_status_warning(line);
  else set_status_text(line);
  if (workbook_failed && r.sheets && r.sheets->ok() < r.sheets->total())
    toast(QString("生成表格失败: %1").arg(qs(r.sheets->first_error())));
  else if (workbook_failed)
    toast(QString("生成纱线配比失败: %1").arg(qs(r.yarn->first_save_error())));
  else
    toast(QString("自动编译完成: %1/%2 个文件").arg(r.compile_result).arg(r.targets));
}

void WorkbenchPage::do_undo() {
  const auto backup =
      core::find_undo_backup(backup_folder_.toStdString(), backup_dir_.toStdString());
  if (backup_folder_.isEmpty() || !backup) {
    toast("没有可撤回的备份");
    return;
  }
  if (dialogs::MessageBox::question(this, "撤回", "确定撤回上次修改？") != QMessageBox::Yes) return;
  const auto out = core::undo_compile_changes(backup_folder_.toStdString(), *backup);
  if (!out.ok) {
    // A refused undo changed nothing; one that stopped on a file keeps what
    // it restored, and the backup stays for another try.
    core::_slog("do_undo failed: " + out.error);
    set_status_text(QString("撤回失败: %1").arg(qs(out.error)), true);
    toast(QString("撤回失败: %1").arg(qs(out.error)));
    return;
  }
  const QString folder = backup_folder_;
  backup_folder_.clear();
  backup_dir_.clear();
  QString text = QString("已撤回: 恢复%1个文件").arg(out.restored);
  const auto names_of = [](const std::vector<std::string>& files) {
    QStringList names;
    for (const auto& e : files) names << qs(e);
    return names.join("、");
  };
  if (!out.edited.empty()) text += QString("；以下文件在编译后已被修改，未撤回: %1").arg(names_of(out.edited));
  if (!out.interrupted.empty())
    text += QString("；以下文件在编译中断时正在处理，未撤回: %1").arg(names_of(out.interrupted));
  // The reload ends with its own summary; the undo's message comes after it,
  // in the warning colour when anything was left.
  after_load_status_ = text;
  after_load_warning_ = !out.edited.empty() || !out.interrupted.empty();
  load_folder(folder);
}

}  // namespace tramelo::app
