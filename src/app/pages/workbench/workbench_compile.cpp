// The compile run of the workbench: the options gathered from the controls,
// one core batch run on the page's slot (backup, engine, machine sheets,
// yarn workbooks), its result turned into texts; and the undo of the last
// changing compile.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>

#include <future>

#include "app/dialogs/message_box.h"
#include "app/pages/workbench/compile_settings_dialog.h"
#include "app/pages/workbench/workbench_page.h"
#include "core/compile/backup.h"
#include "core/config/app_config.h"
#include "core/workbench/compile_undo.h"

namespace tramelo::app {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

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
      if (!r.sheets->first_error().empty()) tail += QString("（%1）").arg(q(r.sheets->first_error()));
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
        tail += QString("（%1）").arg(q(r.yarn->first_save_error()));
        failed = true;
      }
    }
  }
  return failed;
}

}  // namespace

QString WorkbenchPage::_compile_backup_dir(const QString& folder) const {
  return q(core::compile_backup_dir(folder.toStdString()));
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

  // Rows by target index, so a status lands on the file it is about.
  QVector<QPointer<FileRow>> target_rows;
  for (const auto& path : targets) target_rows << QPointer<FileRow>(_row_by_path(path));

  PageTaskHandlers h;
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
  h.on_done = [this](const QVariant& v) { _show_compile_result(v.value<core::WorkbenchBatchResult>()); };
  h.on_fail = [this](const QString& error) { toast(QString("自动编译失败: %1").arg(error)); };

  _start_long_task(
      "正在后台自动编译（恒强可被遮挡，无需值守）...",
      [options = std::move(options)](TaskThread& t) mutable -> QVariant {
        options.on_status = [&t](const std::string& s) { t.emit_progress(s); };
        options.on_file_status = [&t](int i, const std::string& s) { t.emit_file_status(i, s); };
        options.on_backup = [&t](const std::string& folder, const std::string& slot) {
          t.emit_payload(QVariant::fromValue(CompileBackupRef{q(folder), q(slot)}));
        };
        return QVariant::fromValue(core::run_workbench_batch(options));
      },
      std::move(h));
}

void WorkbenchPage::_show_compile_result(const core::WorkbenchBatchResult& r) {
  const QString counts = QString("%1/%2").arg(r.compile_result).arg(r.targets);
  if (!r.error.empty()) {
    // The backup, a template or a workbook title ended the run.
    set_status_text(QString("自动编译失败: %1").arg(q(r.error)), true);
    toast(QString("自动编译失败: %1").arg(q(r.error)));
    return;
  }
  if (r.compile_result <= 0) {
    // The engine's own line says why (CAD missing, CAD not starting, the run
    // broke off); it stays on the status line.
    const QString prefix = "自动编译失败: ";
    if (r.engine_error.empty()) {
      set_status_text(QString("编译失败: %1个文件").arg(counts), true);
      toast(prefix + QString("成功 %1 个文件").arg(counts));
    } else {
      const QString why = q(r.engine_error);
      set_status_text(why, true);
      toast(why.startsWith(prefix) ? why : prefix + why);
    }
    return;
  }
  QString tail;
  const bool workbook_failed = workbook_tail(r, tail);
  set_status_text(QString("编译成功: %1个文件%2").arg(counts, tail), workbook_failed);
  if (workbook_failed && r.sheets && r.sheets->ok() < r.sheets->total())
    toast(QString("生成表格失败: %1").arg(q(r.sheets->first_error())));
  else if (workbook_failed)
    toast(QString("生成纱线配比失败: %1").arg(q(r.yarn->first_save_error())));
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
  if (MessageBox::question(this, "撤回", "确定撤回上次修改？") != QMessageBox::Yes) return;
  const auto out = core::undo_compile_changes(backup_folder_.toStdString(), *backup);
  if (!out.ok) {
    // Files already restored stay restored; the backup stays for another try.
    core::_slog("do_undo failed: " + out.error);
    set_status_text(QString("撤回失败: %1").arg(q(out.error)), true);
    toast(QString("撤回失败: %1").arg(q(out.error)));
    return;
  }
  const QString folder = backup_folder_;
  backup_folder_.clear();
  backup_dir_.clear();
  // The reload ends with its own summary; the undo's message comes after it.
  after_load_status_ = QString("已撤回: 恢复%1个文件").arg(out.restored);
  load_folder(folder);
}

}  // namespace tramelo::app
