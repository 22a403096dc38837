// The compile run of the workbench: options from the controls, the backup of
// a folder whose files the run will change, the engine, then the machine
// sheets and yarn ratio workbooks; and the undo of the last changing compile.
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QPointer>
#include <QSpinBox>

#include <future>
#include <memory>

#include "app/dialogs/message_box.h"
#include "app/pages/workbench/compile_settings_dialog.h"
#include "app/pages/workbench/workbench_page.h"
#include "app/shell/main_window.h"
#include "core/config/app_config.h"
#include "core/compile/backup.h"
#include "core/compile/engine.h"
#include "core/patterns/folders.h"
#include "core/workbooks/machine_sheet.h"
#include "core/workbooks/yarn_workbook.h"
#include "platform/platform.h"

namespace tramelo::app {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// What the run reads from the controls after the compile, not at its start.
struct LateControls {
  bool auto_sheet = false;
  bool gen_yarn = false;
  bool restart_enabled = false;
  int restart_interval = 0;
};

}  // namespace

QString WorkbenchPage::_compile_backup_dir(const QString& folder) const {
  return q(core::compile_backup_dir(folder.toStdString()));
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
  auto options = std::make_shared<core::CompileOptions>();
  options->import_cop = import_cop_->isChecked();
  options->cop_file = cop_list_->currentText().trimmed().toStdString();
  options->custom_cop_path = custom_cop_path_.toStdString();
  options->loaded_folder = folder_.toStdString();
  options->restart_enabled = settings_->restart->isChecked();
  options->restart_interval = settings_->restart_box->value();
  options->gen_yarn_ratio = settings_->gen_yarn->isChecked();
  options->compile_as_cnt = cnt_box_->isChecked();
  if (settings_->mod_machine->isChecked())
    options->mod_machine =
        CompileSettingsDialog::machine_id_of(settings_->machine_list->currentText()).toStdString();
  if (settings_->mod_width->isChecked()) options->mod_width = settings_->width_box->value();
  if (settings_->mod_needle->isChecked()) options->mod_needle = settings_->needle_box->value();
  std::vector<int> exclude;
  if (settings_->exclude_1->isChecked()) exclude.push_back(1);
  if (settings_->exclude_8->isChecked()) exclude.push_back(8);

  // Rows by target index, so a status lands on the file it is about.
  QVector<QPointer<FileRow>> target_rows;
  for (const auto& path : targets) {
    QPointer<FileRow> found;
    for (auto* r : rows_)
      if (r && r->entry().path == path) found = r;
    target_rows << found;
  }
  const platform::Hwnd protect = _main_hwnd();

  std::vector<std::string> files;
  for (const auto& t : targets) files.push_back(t.toStdString());
  const std::string folder = folder_.toStdString();
  const std::string slot = core::compile_backup_dir(folder);
  QPointer<WorkbenchPage> self(this);
  const LateControls at_start{settings_->auto_sheet->isChecked(), settings_->gen_yarn->isChecked(),
                              settings_->restart->isChecked(), settings_->restart_box->value()};
  // Reads the controls through the interface thread; falls back to their
  // state at the start when the page does not answer (it is going away).
  const auto read_late = [self, at_start]() {
    auto promise = std::make_shared<std::promise<LateControls>>();
    auto future = promise->get_future();
    QMetaObject::invokeMethod(
        qApp,
        [self, promise, at_start] {
          if (!self) return promise->set_value(at_start);
          auto* s = self->settings();
          promise->set_value({s->auto_sheet->isChecked(), s->gen_yarn->isChecked(),
                              s->restart->isChecked(), s->restart_box->value()});
        },
        Qt::QueuedConnection);
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return at_start;
    return future.get();
  };

  PageTaskHandlers h;
  h.on_progress = [this](const QString& text) { set_status_text(text); };
  h.on_file_status = [target_rows](int index, const QString& status) {
    if (index >= 0 && index < target_rows.size() && target_rows[index])
      target_rows[index]->set_status(status);
  };
  h.on_payload = [this](const QVariant& data) {
    const QVariantList l = data.toList();
    backup_folder_ = l.value(0).toString();
    backup_dir_ = l.value(1).toString();
  };
  h.on_done = [this](const QVariant& v) {
    const QVariantMap m = v.toMap();
    const int result = m.value("result").toInt();
    const int total = m.value("targets").toInt();
    QString tail;
    if (m.contains("sheet_ok")) {
      const int ok = m.value("sheet_ok").toInt(), n = m.value("sheet_total").toInt();
      if (n == 1 && ok == 1)
        tail += "，上机表已生成";
      else if (ok == n && n > 1)
        tail += QString("，已生成 %1 张上机表").arg(ok);
      else
        tail += QString("，上机表: 成功%1/%2").arg(ok).arg(n);
    }
    if (m.contains("yarn_ok")) {
      const int ok = m.value("yarn_ok").toInt(), n = m.value("yarn_total").toInt();
      const int failed = m.value("yarn_failed").toInt();
      if (ok == n && failed == 0) {
        tail += QString("，纱线配比表 %1 张").arg(ok);
      } else {
        tail += QString("，纱线配比表: %1/%2 张").arg(ok).arg(n);
        if (failed > 0) tail += QString("（%1 个文件提取失败）").arg(failed);
      }
    }
    set_status_text(QString("编译成功: %1/%2个文件%3").arg(result).arg(total).arg(tail));
    toast(QString("自动编译完成: %1/%2 个文件").arg(result).arg(total));
  };
  h.on_fail = [this](const QString& error) { toast(QString("自动编译失败: %1").arg(error)); };

  _start_long_task(
      "正在后台自动编译（恒强可被遮挡，无需值守）...",
      [=](TaskThread& t) -> QVariant {
        const auto progress = [&t](const std::string& s) { t.emit_progress(s); };
        if (options->changes_requested()) {
          t.emit_progress(QString("正在备份原文件到工具目录..."));
          std::string error;
          if (!core::make_compile_backup(folder, slot, error))
            throw std::runtime_error("备份失败: " + error);
          t.emit_payload(QVariantList{q(folder), q(slot)});
        }
        int result = core::compile_pds_files(
            files, *options, [&t](int i, const std::string& s) { t.emit_file_status(i, s); },
            progress, protect);
        QVariantMap out{{"result", result}, {"targets", static_cast<int>(files.size())}};
        if (result <= 0) return out;
        const LateControls late = read_late();
        const auto target_folders = core::get_target_folders(folder);
        if (late.auto_sheet) {
          t.emit_progress(QString("自动编译完成: %1/%2个文件，正在生成表格...")
                              .arg(result)
                              .arg(files.size()));
          core::AppConfig extra{{"compile_restart_enabled", late.restart_enabled},
                                {"compile_restart_interval",
                                 late.restart_enabled ? late.restart_interval : 0}};
          int ok = 0;
          for (const auto& f : target_folders)
            if (core::gen_xlsx_for_folder(f, std::nullopt, extra).first) ++ok;
          out["sheet_ok"] = ok;
          out["sheet_total"] = static_cast<int>(target_folders.size());
        }
        if (late.gen_yarn) {
          const core::YarnRatioMap map = options->yarn_ratio_map.value_or(core::YarnRatioMap{});
          t.emit_progress(QString("正在汇总纱线配比表（%1 个文件夹）...").arg(target_folders.size()));
          int ok = 0, failed = 0;
          for (const auto& f : target_folders) {
            const auto r = core::gen_yarn_ratio_xlsx_for_folder(f, progress, std::nullopt, 300, map,
                                                                exclude, false);
            if (r.ok) ++ok;
            failed += r.info.failed;
          }
          out["yarn_ok"] = ok;
          out["yarn_total"] = static_cast<int>(target_folders.size());
          out["yarn_failed"] = failed;
        }
        return out;
      },
      std::move(h));
}

void WorkbenchPage::do_undo() {
  const auto backup =
      core::find_undo_backup(backup_folder_.toStdString(), backup_dir_.toStdString());
  if (backup_folder_.isEmpty() || !backup) {
    toast("没有可撤回的备份");
    return;
  }
  if (MessageBox::question(this, "撤回", "确定撤回上次修改？") != QMessageBox::Yes) return;
  const auto out = core::restore_compile_backup(*backup, backup_folder_.toStdString());
  if (!out.ok) {
    // Files already restored stay restored; the backup stays for another try.
    core::_slog("do_undo EXC: " + out.error);
    return;
  }
  core::remove_compile_backup(*backup);
  const QString folder = backup_folder_;
  backup_folder_.clear();
  backup_dir_.clear();
  load_folder(folder);
  set_status_text(QString("已撤回: 恢复%1个文件").arg(out.restored));
}

}  // namespace tramelo::app
