// "制版工作台": the folder of pattern files in a table, and the batch actions
// on it — compile through the CAD with options, machine sheets, yarn ratio
// workbooks, batch rename with undo, and sending machine files to a USB stick.
#pragma once

#include <QImage>
#include <QMetaType>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/pages/workbench/file_row.h"
#include "app/pages/workbench/file_table.h"
#include "app/tasks/task_slot.h"
#include "core/patterns/rename_usb.h"
#include "core/workbench/batch.h"
#include "platform/win_types.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tramelo::app {

class CompileSettingsDialog;
class ElidedLabel;
class MainWindow;

// The backup a changing compile made, handed from the task to the page.
struct CompileBackupRef {
  QString folder;
  QString slot;
};

// One row's thumbnail from the load task, already at its shown size.
struct ThumbReport {
  int index = -1;
  QImage image;
};

// A batch of the load task: the entries from position `first` on, and the
// thumbnails found for them.
struct LoadBatch {
  int first = 0;
  QVector<FileEntry> entries;
  QVector<ThumbReport> thumbs;
  // The last batch also carries the folder's own compile schemes (name,
  // path), found by the same task.
  bool has_cops = false;
  QVector<QPair<QString, QString>> cops;
};

}  // namespace tramelo::app

Q_DECLARE_METATYPE(tramelo::app::CompileBackupRef)
Q_DECLARE_METATYPE(tramelo::app::ThumbReport)
Q_DECLARE_METATYPE(tramelo::app::LoadBatch)

namespace tramelo::app {

class WorkbenchPage : public QWidget {
  Q_OBJECT
 public:
  explicit WorkbenchPage(MainWindow* window, QWidget* parent = nullptr);
  ~WorkbenchPage() override;

  // ---- folder ----
  void load_folder(const QString& path);
  void refresh_folder();
  void import_folder();
  QString folder() const { return folder_; }

  // ---- texts ----
  // `failed` shows the text in the failure colour.
  void set_status_text(const QString& text, bool failed = false);
  // A result that is partly good (some files failed, some left alone): the
  // warning colour, neither success nor failure.
  void set_status_warning(const QString& text);
  bool status_failed() const { return status_tone_ == 2; }
  bool status_warning() const { return status_tone_ == 1; }
  QString status_text() const;
  QString subtitle_text() const;
  void toast(const QString& text);
  void update_action_status();

  // ---- table ----
  QStringList _target_paths() const;
  FileRow* _row_by_name(const QString& name) const;
  FileRow* _row_by_path(const QString& path) const;
  void _refresh_preview_names();
  const QVector<FileRow*>& rows() const { return model_->rows(); }
  FileTableView* table_view() const { return view_; }
  QString rename_find_text() const;
  QString rename_replace_text() const;
  void _show_in_file_manager(const QString& path);

  // ---- actions ----
  void do_compile();
  void do_undo();
  // Goes on with a compile that a crash or a kill cut short, or drops it.
  void do_resume();
  // Shows the offer to go on when a cut run left its journal.
  void _offer_resume();
  // Asks before a new run takes away a cut run's resume or the folder's undo.
  bool _confirm_replacing(const core::WorkbenchBatchOptions& options);
  void do_gen_xlsx();
  void do_gen_yarn();
  void do_rename_action();
  void undo_rename();
  void send_usb();
  QString _compile_backup_dir(const QString& folder) const;
  // Turns a compile run's result into the status line and a toast.
  void _show_compile_result(const core::WorkbenchBatchResult& r);
  void _open_compile_settings();

  // ---- task slot ----
  void _set_busy(bool busy, const QString& text = {});
  bool _stop_worker(int wait_ms = PageTaskSlot::WAIT_MS);
  bool is_busy() const { return busy_; }
  // A compile, workbook or USB task is running (not a folder load).
  bool long_task_running() const { return long_task_ && busy_; }
  PageTaskSlot* slot() const { return slot_; }

  // ---- parts, for the tests ----
  CompileSettingsDialog* settings() const { return settings_; }
  QCheckBox* import_cop_box() const { return import_cop_; }
  QComboBox* cop_list() const { return cop_list_; }
  QCheckBox* cnt_box() const { return cnt_box_; }
  QCheckBox* select_all_box() const { return select_all_; }
  QLineEdit* find_edit() const { return find_edit_; }
  QLineEdit* replace_edit() const { return replace_edit_; }
  QPushButton* button(const QString& text) const;
  QString backup_folder() const { return backup_folder_; }
  QPushButton* resume_button() const { return resume_btn_; }
  QString backup_dir() const { return backup_dir_; }
  // The header's widget in each of the nine columns, for layout checks.
  QWidget* header_cell(int col) const { return header_cells_.value(col); }
  QLabel* status_label() const;

 signals:
  // Every toast the page shows, as it shows it.
  void toasted(const QString& text);
  // A task of the page's slot ended and the page is idle again.
  void idle();

 private:
  QWidget* _build_header();
  QWidget* _build_table();
  QWidget* _build_compile_panel();
  QWidget* _build_rename_panel();
  QWidget* _build_action_bar();
  void _clear_table();
  // The CAD's schemes, then the loaded folder's own (`own`: name, path).
  void _fill_cop_list(const QVector<QPair<QString, QString>>& own = {});
  void _on_batch(quint64 generation, const LoadBatch& batch);
  void _on_load_done(quint64 generation);
  void _set_status_tone(int tone);
  void _preset_changes(const FileEntry& first);
  core::WorkbenchBatchOptions _compile_batch_options(const QStringList& targets) const;
  core::WorkbenchBatchOptions _workbook_batch_options() const;
  // Starts a compile batch (new or resumed) with `targets` as its rows.
  void _run_compile(core::WorkbenchBatchOptions options, const QStringList& targets);
  void _start_resume();
  // Runs one core batch on the slot and hands its result to `done`.
  void _start_batch(const QString& busy_text, core::WorkbenchBatchOptions options,
                    std::function<void(const core::WorkbenchBatchResult&)> done);

  void _on_select_all(bool checked);
  // Refuses, with a toast, to start while one of the page's long tasks runs.
  bool _refuse_while_busy();
  // Starts a long action task (compile, workbooks, USB): busy first.
  template <typename Work, typename R = TaskResult<Work>>
  TaskThread* _start_long_task(const QString& busy_text, Work work, TaskHandlers<R> handlers) {
    if (!_begin_long_task(busy_text)) return nullptr;
    return _long_task_started(slot_->start(std::move(work), std::move(handlers)));
  }
  bool _begin_long_task(const QString& busy_text);
  TaskThread* _long_task_started(TaskThread* task);
  bool _folder_ok() const;
  // The main window's native handle, which the CAD runs keep on top; 0 when
  // there is none.
  platform::Hwnd _main_hwnd() const;

  MainWindow* window_;
  PageTaskSlot* slot_;
  bool busy_ = false;
  bool long_task_ = false;

  QString folder_;
  quint64 load_generation_ = 0;
  QString backup_folder_, backup_dir_;
  QString custom_cop_path_;
  std::vector<std::vector<core::RenameItem>> rename_history_;
  // Shown when the running folder load ends (the undo's message).
  QString after_load_status_;
  bool after_load_warning_ = false;  // the text above is a partial result
  // A cut run to go on with once its folder has loaded.
  std::optional<core::CompileJournal> pending_resume_;
  QPushButton* resume_btn_ = nullptr;
  int status_tone_ = 0;  // 0 plain, 1 warning, 2 failed

  QLabel* title_ = nullptr;
  ElidedLabel* subtitle_ = nullptr;
  QCheckBox* select_all_ = nullptr;
  FileTableModel* model_ = nullptr;
  FileTableView* view_ = nullptr;
  QCheckBox* import_cop_ = nullptr;
  QComboBox* cop_list_ = nullptr;
  QCheckBox* cnt_box_ = nullptr;
  QLineEdit* find_edit_ = nullptr;
  QLineEdit* replace_edit_ = nullptr;
  ElidedLabel* status_ = nullptr;
  QList<QWidget*> header_cells_;
  CompileSettingsDialog* settings_ = nullptr;
  QList<QPushButton*> busy_buttons_;
  QList<QPushButton*> all_buttons_;
};

}  // namespace tramelo::app
