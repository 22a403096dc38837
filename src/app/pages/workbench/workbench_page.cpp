/*
 * Builds the workbench page and runs what its actions share: the folder load, the table's
 * contents, the busy state and the status line. A load reads the folder on the slot's worker and
 * sends rows back as LoadBatch payloads; _on_batch turns them into FileRow objects for the model,
 * and _on_load_done writes the summary. Each load takes a new load_generation_, and results that
 * carry an older one are dropped. Loads and long tasks share slot_, so load_folder refuses while a
 * long task runs, and the slot's release enables the buttons again and starts a resumed compile
 * that was waiting for its rows.
 */
#include "app/pages/workbench/workbench_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs/message_box.h"
#include "app/look/palette.h"
#include "app/look/widgets.h"
#include "app/pages/workbench/compile_settings_dialog.h"
#include "app/pages/workbench/elided_label.h"
#include "app/shell/main_window.h"
#include "core/cad/discovery.h"
#include "core/patterns/folders.h"
#include "core/workbench/compile_undo.h"
#include "core/patterns/pds_reader.h"
#include "imaging/thumbnail_cache.h"
#include "core/config/app_config.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "imaging/qt_text.h"

#include <utility>

namespace tramelo::app {

namespace {


// Buttons that do nothing during a run look it; the shared look has no
// disabled state for ghost and mini buttons.
constexpr const char* DISABLED_LOOK =
    "#BtnGhost:disabled, #BtnMini:disabled { color: #B8C0CC; border-color: #E2E8F0; background: #F8FAFC; }";

}  // namespace

// The order of construction matters. The compile panel must exist before _fill_cop_list, which
// writes to its list and check box, and the action bar before _offer_resume, which shows or hides
// the resume button and may set a status text.
WorkbenchPage::WorkbenchPage(MainWindow* window, QWidget* parent)
    : QWidget(parent), window_(window) {
  // Payloads travel from the task's thread to the page as QVariants, and Qt has to know such types
  // before it can copy them into a queued signal.
  qRegisterMetaType<FileEntry>();
  qRegisterMetaType<ThumbReport>();
  qRegisterMetaType<LoadBatch>();
  qRegisterMetaType<CompileBackupRef>();
  setStyleSheet(DISABLED_LOOK);
  slot_ = new PageTaskSlot(this, [this](const QString& t) { toast(t); });
  // Loads and long tasks both end here. The handlers of a load leave the buttons disabled and rely
  // on this release to enable them, so the busy state outlasts the result by a moment.
  connect(slot_, &TaskSlot::released, this, [this] {
    long_task_ = false;
    _set_busy(false);
    // A resumed run waits for its folder's rows, then starts on a free slot.
    if (pending_resume_) QTimer::singleShot(0, this, &WorkbenchPage::_start_resume);
    // Sent after the flags are cleared, so a listener that starts something at once finds the page
    // free.
    emit idle();
  });
  settings_ = new CompileSettingsDialog(this);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(20, 16, 20, 16);
  v->setSpacing(12);
  v->addWidget(_build_header());
  v->addWidget(_build_table(), 1);
  auto* panels = new QHBoxLayout;
  panels->setSpacing(12);
  panels->addWidget(_build_compile_panel(), 1);
  panels->addWidget(_build_rename_panel(), 1);
  v->addLayout(panels);
  v->addWidget(_build_action_bar());
  // The CAD's schemes are there before any folder is loaded.
  _fill_cop_list();
  _offer_resume();
  if (window_) connect(window_, &MainWindow::workbench_folder_requested, this, &WorkbenchPage::load_folder);
}

// The task handlers capture this page, so the worker is stopped while the page's members still
// exist.
WorkbenchPage::~WorkbenchPage() { slot_->stop(); }

QWidget* WorkbenchPage::_build_header() {
  auto* w = new QWidget(this);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  title_ = new QLabel("制版工作台", w);
  title_->setObjectName("PageTitle");
  // The subtitle names the folder, whose path may be long.
  subtitle_ = new ElidedLabel("请拖入包含 PDS 文件的文件夹", w);
  subtitle_->setObjectName("PageSubtitle");
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  h->addLayout(texts, 1);
  auto* refresh = ghost_btn("🔄 刷新", 32, 0, w);
  auto* import = brand_btn("＋ 导入文件夹", 32, 0, w);
  connect(refresh, &QPushButton::clicked, this, &WorkbenchPage::refresh_folder);
  connect(import, &QPushButton::clicked, this, &WorkbenchPage::import_folder);
  h->addWidget(refresh);
  h->addWidget(import);
  // The refresh button is left out of the busy list, so it can be clicked during a load, which
  // then begins again; during a long task load_folder refuses the click with a toast.
  busy_buttons_ << import;
  all_buttons_ << refresh << import;
  return w;
}

QWidget* WorkbenchPage::_build_table() {
  auto* table = new QWidget(this);
  table->setObjectName("FileTable");
  table->setAttribute(Qt::WA_StyledBackground, true);
  auto* v = new QVBoxLayout(table);
  v->setContentsMargins(1, 0, 1, 1);
  v->setSpacing(0);

  auto* header = new QWidget(table);
  header->setObjectName("FtHeader");
  header->setAttribute(Qt::WA_StyledBackground, true);
  header->setFixedHeight(33);
  auto* grid = new QGridLayout(header);
  grid->setContentsMargins(14, 6, 14, 6);
  grid->setHorizontalSpacing(8);
  apply_grid_cols(grid);
  select_all_ = new QCheckBox(header);
  // Checked before the signal is connected: _on_select_all uses model_, which is created further
  // down.
  select_all_->setChecked(true);
  connect(select_all_, &QCheckBox::toggled, this, &WorkbenchPage::_on_select_all);
  add_grid_cell(grid, select_all_, 0);
  header_cells_ << select_all_;
  const QStringList labels{"预览", "文件名", "预览文件名", "机型", "宽(吋)", "针/寸", "状态", "操作"};
  for (int i = 0; i < labels.size(); ++i) {
    // Column 0 belongs to the check box, so label 0 goes to column 1 and label 7 to column 8. With
    // the box that makes nine header cells, and the view takes its column positions from them in
    // this order.
    auto* label = new ElidedLabel(labels[i], header);
    add_grid_cell(grid, label, i + 1);
    header_cells_ << label;
  }
  v->addWidget(header);

  model_ = new FileTableModel(this);
  connect(model_, &FileTableModel::checks_changed, this, &WorkbenchPage::update_action_status);
  view_ = new FileTableView(model_, table);
  view_->setMinimumHeight(140);
  // The view gets a copy of the list, so the header cells must be complete by now.
  view_->follow_header(header_cells_);
  v->addWidget(view_, 1);
  return table;
}

// All rows go at once: no row of an earlier folder can stay in the table
// while new rows are put in.
void WorkbenchPage::_clear_table() { model_->clear(); }

QWidget* WorkbenchPage::_build_compile_panel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("Panel");
  panel->setAttribute(Qt::WA_StyledBackground, true);
  panel->setFixedHeight(158);
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(14, 12, 14, 12);
  v->setSpacing(6);
  auto* title_row = new QHBoxLayout;
  auto* title = new QLabel("⚡ 自动编译", panel);
  title->setObjectName("PanelTitle");
  title_row->addWidget(title);
  title_row->addWidget(new_pill("增强", panel));
  title_row->addStretch();
  auto* more = ghost_btn("⚙ 更多设置", 26, 88, panel);
  more->setToolTip("打开更多编译设置（上机表 / 纱线配比 / 废纱剔除 / 编译时改机型 / 重启策略等）");
  connect(more, &QPushButton::clicked, this, &WorkbenchPage::_open_compile_settings);
  title_row->addWidget(more);
  v->addLayout(title_row);

  auto* cop_row = new QHBoxLayout;
  import_cop_ = new QCheckBox("导入COP方案", panel);
  cop_list_ = new QComboBox(panel);
  cop_list_->setFixedHeight(26);
  cnt_box_ = new QCheckBox("编译为CNT", panel);
  cnt_box_->setToolTip(
      "勾选后，每个文件编译前在恒强“编译选项”对话框内\n"
      "以纯消息命令勾选“编译为CNT”（不用键盘/鼠标），\n"
      "编译产物为 CNT 格式");
  cop_row->addWidget(import_cop_);
  cop_row->addWidget(cop_list_, 1);
  cop_row->addWidget(cnt_box_);
  v->addLayout(cop_row);
  v->addStretch();

  auto* buttons = new QHBoxLayout;
  auto* sheet = ghost_btn("生成上机表", 30, 95, panel);
  auto* compile = brand_btn("⚡ 自动编译", 30, 112, panel);
  auto* yarn = ghost_btn("生成纱线配比", 30, 104, panel);
  yarn->setToolTip(
      "先检测每个 PDS 是否已编译（存在 HCD 或 CNT+PAT），\n"
      "未编译则提示；已编译则逐个模拟并生成纱线配比表（不触发编译）");
  auto* undo = ghost_btn("撤回修改", 30, 95, panel);
  connect(sheet, &QPushButton::clicked, this, &WorkbenchPage::do_gen_xlsx);
  connect(compile, &QPushButton::clicked, this, &WorkbenchPage::do_compile);
  connect(yarn, &QPushButton::clicked, this, &WorkbenchPage::do_gen_yarn);
  connect(undo, &QPushButton::clicked, this, &WorkbenchPage::do_undo);
  for (auto* b : {sheet, compile, yarn, undo}) buttons->addWidget(b);
  buttons->addStretch();
  v->addLayout(buttons);
  // The settings button stays usable during a run, because a compile reads the output choices
  // again when the engine returns; a change made meanwhile can still count.
  busy_buttons_ << undo << sheet << yarn << compile;
  all_buttons_ << more << sheet << compile << yarn << undo;
  return panel;
}

QWidget* WorkbenchPage::_build_rename_panel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("Panel");
  panel->setAttribute(Qt::WA_StyledBackground, true);
  panel->setFixedHeight(158);
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(14, 12, 14, 12);
  v->setSpacing(6);
  auto* title = new QLabel("📝 批量改名", panel);
  title->setObjectName("PanelTitle");
  v->addWidget(title);
  // Builds one labelled input row and returns its edit field. The lambda holds the panel and
  // layout by reference, so it is good only within this function.
  const auto field = [&](const QString& label, const QString& placeholder) {
    auto* row = new QHBoxLayout;
    auto* l = new QLabel(label, panel);
    l->setObjectName("PanelField");
    l->setFixedWidth(60);
    auto* edit = new QLineEdit(panel);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumWidth(100);
    edit->setFixedHeight(26);
    edit->setStyleSheet(QString("font-family: %1; font-size: 11px;").arg(FONT_MONO));
    // Each change of either text recomputes the previews of the whole table; the files themselves
    // are not touched until the rename button is clicked.
    connect(edit, &QLineEdit::textChanged, this, &WorkbenchPage::_refresh_preview_names);
    row->addWidget(l);
    row->addWidget(edit, 1);
    v->addLayout(row);
    return edit;
  };
  find_edit_ = field("查找", "查找文本");
  replace_edit_ = field("替换为", "替换为");
  v->addStretch();
  auto* buttons = new QHBoxLayout;
  auto* rename = ghost_btn("修改文件名", 30, 95, panel);
  auto* undo = ghost_btn("撤回", 30, 95, panel);
  connect(rename, &QPushButton::clicked, this, &WorkbenchPage::do_rename_action);
  connect(undo, &QPushButton::clicked, this, &WorkbenchPage::undo_rename);
  buttons->addWidget(rename);
  buttons->addWidget(undo);
  buttons->addStretch();
  v->addLayout(buttons);
  busy_buttons_ << rename << undo;
  all_buttons_ << rename << undo;
  return panel;
}

QWidget* WorkbenchPage::_build_action_bar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("ActionBar");
  bar->setAttribute(Qt::WA_StyledBackground, true);
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(16, 10, 16, 10);
  // A long status (a save error with its path) is cut, never widening the page.
  status_ = new ElidedLabel("就绪", bar);
  status_->setObjectName("ActionStatus");
  h->addWidget(status_, 1);
  resume_btn_ = ghost_btn("继续上次未完成的编译", 32, 0, bar);
  // Hidden until _offer_resume finds a journal of an unfinished run.
  resume_btn_->hide();
  connect(resume_btn_, &QPushButton::clicked, this, &WorkbenchPage::do_resume);
  h->addWidget(resume_btn_);
  // Blocked during a run like the others, but not in all_buttons_: its text changes with the
  // journal's state, so button() does not find it.
  busy_buttons_ << resume_btn_;
  auto* usb = ghost_btn("📤 发送上机文件到U盘", 32, 0, bar);
  connect(usb, &QPushButton::clicked, this, &WorkbenchPage::send_usb);
  h->addWidget(usb);
  busy_buttons_ << usb;
  all_buttons_ << usb;
  return bar;
}

// Compares the whole label, icon included, and returns the first match or null. The undo of a
// rename and the undo of a compile are told apart by their different texts.
QPushButton* WorkbenchPage::button(const QString& text) const {
  for (auto* b : all_buttons_)
    if (b->text() == text) return b;
  return nullptr;
}

// ---- texts ----

void WorkbenchPage::set_status_text(const QString& text, bool failed) {
  status_->set_full_text(text);
  _set_status_tone(failed ? 2 : 0);
}

void WorkbenchPage::set_status_warning(const QString& text) {
  status_->set_full_text(text);
  _set_status_tone(1);
}

// Tone 0 is normal, 1 a warning and 2 a failure. An unchanged tone returns early, because progress
// texts come often and setting a style sheet makes Qt restyle the label. Each new status brings
// its own tone, so red lasts only until the next text.
void WorkbenchPage::_set_status_tone(int tone) {
  if (tone == status_tone_) return;
  status_tone_ = tone;
  status_->setStyleSheet(tone == 2   ? QString("color: %1;").arg(DANGER)
                         : tone == 1 ? QString("color: %1;").arg(WARNING)
                                     : QString());
}
QString WorkbenchPage::status_text() const { return status_->full_text(); }
QString WorkbenchPage::subtitle_text() const { return subtitle_->full_text(); }
QLabel* WorkbenchPage::status_label() const { return status_; }

void WorkbenchPage::toast(const QString& text) {
  // The signal goes out even when the page has no main window to show the toast.
  emit toasted(text);
  if (window_) window_->toast(text);
}

void WorkbenchPage::update_action_status() {
  if (model_->rowCount() == 0) {
    set_status_text("就绪");
    return;
  }
  set_status_text(
      QString("✓ 已加载 %1 个文件 · 选中 %2 个").arg(model_->rowCount()).arg(model_->checked_count()));
}

void WorkbenchPage::_on_select_all(bool checked) {
  // The model sends no checks_changed for a change of all rows, so the count in the status line is
  // refreshed by hand.
  model_->set_all_checked(checked);
  update_action_status();
}

// ---- table ----

QStringList WorkbenchPage::_target_paths() const {
  // No check at all means the whole table. Of 5 rows with 2 checked, the 2 are returned; with none
  // checked, all 5 are. Both lists keep the table's order, which _run_compile relies on to match a
  // status to its row by index.
  QStringList checked, all;
  for (const FileRow* r : model_->rows()) {
    all << r->entry().path;
    if (r->is_checked()) checked << r->entry().path;
  }
  return checked.isEmpty() ? all : checked;
}

// Returns the first row of that name. Subfolders can hold files of the same name, so code that
// must reach one particular file uses _row_by_path.
FileRow* WorkbenchPage::_row_by_name(const QString& name) const {
  for (FileRow* r : model_->rows())
    if (r->entry().name == name) return r;
  return nullptr;
}

FileRow* WorkbenchPage::_row_by_path(const QString& path) const {
  return model_->row_by_path(path);
}

// A field that does not exist yet reads as empty text.
QString WorkbenchPage::rename_find_text() const { return find_edit_ ? find_edit_->text() : QString(); }
QString WorkbenchPage::rename_replace_text() const {
  return replace_edit_ ? replace_edit_->text() : QString();
}

void WorkbenchPage::_refresh_preview_names() { model_->refresh_previews(); }

void WorkbenchPage::_show_in_file_manager(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  if (!QFileInfo::exists(path)) {
    toast(QString("文件不存在（可能已移动）：%1").arg(name));
    return;
  }
  // The path goes to the file manager as one argument, never through a
  // command interpreter.
  auto& p = platform::current();
  const std::string native = QDir::toNativeSeparators(path).toStdString();
  // Selecting the file is tried first, then opening the folder it lies in; the toast appears only
  // when both have failed.
  if (p.explorer_select(native)) return;
  if (p.shell_open(QFileInfo(path).absolutePath().toStdString())) return;
  toast(QString("无法打开: %1").arg(name));
}

// ---- busy state ----

void WorkbenchPage::_set_busy(bool busy, const QString& text) {
  busy_ = busy;
  for (auto* b : busy_buttons_) b->setEnabled(!busy);
  // A text is written only on the way into the busy state. On the way out the status line keeps
  // the result that the task's handler put there.
  if (busy && !text.isEmpty()) set_status_text(text);
}

bool WorkbenchPage::_stop_worker(int wait_ms) { return slot_->stop(wait_ms); }

bool WorkbenchPage::_refuse_while_busy() {
  // A folder load does not set long_task_, so it can be followed by another load without waiting.
  // The slot is asked as well, so a flag still set after the worker has ended refuses nothing.
  if (long_task_ && slot_->is_running()) {
    toast("有任务正在进行中，请稍候");
    return true;
  }
  return false;
}

platform::Hwnd WorkbenchPage::_main_hwnd() const {
  // Without a window or a platform layer the handle is 0, and the batches are started with that
  // value.
  if (!window_ || !platform::has_current()) return 0;
  return platform::current().app_window_handle(window_->winId(), platform::to_u16(core::APP_NAME));
}

// Looks at the disk on each call, so a folder that was deleted or unplugged after loading counts
// as no folder.
bool WorkbenchPage::_folder_ok() const { return !folder_.isEmpty() && QFileInfo(folder_).isDir(); }

// First half of a pair with _long_task_started. This half marks the page busy before the start; a
// caller that gets true must pass the started task, or null, to the other half, or the buttons
// stay disabled.
bool WorkbenchPage::_begin_long_task(const QString& busy_text) {
  if (_refuse_while_busy()) return false;
  _set_busy(true, busy_text);
  return true;
}

TaskThread* WorkbenchPage::_long_task_started(TaskThread* task) {
  // Null means no task was started, so the busy state set by _begin_long_task is taken back here.
  if (!task) {
    _set_busy(false);
    return nullptr;
  }
  long_task_ = true;
  return task;
}

// ---- folder load ----

void WorkbenchPage::refresh_folder() {
  if (_folder_ok())
    load_folder(folder_);
  else
    toast("请先拖入文件夹");
}

void WorkbenchPage::import_folder() {
  const QString dir = dialogs::FileDialog::get_existing_directory(this, "选择文件夹导入");
  if (!dir.isEmpty()) load_folder(dir);
}

// Lists the CAD's schemes first, then the folder's own whose names are not there yet. With A and B
// from the CAD and B and C from the folder, the list reads A, B, C, with B selected and
// custom_cop_path_ pointing at the folder's B. Without own schemes the import box is cleared and
// the first entry is selected. Any earlier choice is lost either way.
void WorkbenchPage::_fill_cop_list(const QVector<QPair<QString, QString>>& own) {
  // Clearing and refilling would announce selections nobody made; both blocks last until the
  // function returns.
  QSignalBlocker block_list(cop_list_);
  QSignalBlocker block_box(import_cop_);
  cop_list_->clear();
  QStringList names;
  for (const auto& n : core::load_cop_files()) names << qs(n);
  for (const auto& [name, path] : own)
    if (!names.contains(name)) names << name;
  cop_list_->addItems(names);
  if (!own.empty()) {
    cop_list_->setCurrentIndex(cop_list_->findText(own.front().first));
    custom_cop_path_ = own.front().second;
    import_cop_->setChecked(true);
  } else {
    custom_cop_path_.clear();
    import_cop_->setChecked(false);
    if (cop_list_->count() > 0) cop_list_->setCurrentIndex(0);
  }
}

void WorkbenchPage::load_folder(const QString& path) {
  if (!QFileInfo(path).isDir()) {
    toast("请拖放文件夹");
    return;
  }
  // A compile, workbook or copy never stops early: refuse before the page
  // changes rather than wait for it.
  if (_refuse_while_busy()) {
    // A message meant to follow the load, such as the undo's summary, is shown now, since this
    // load will not take place. The exchange empties it so that a later load does not repeat it.
    if (!after_load_status_.isEmpty()) set_status_text(std::exchange(after_load_status_, QString()));
    return;
  }

  // Shown, logged and handed to the CAD with the system's own separators
  // (a folder dialog or a drop gives "/" on Windows too).
  folder_ = QDir::toNativeSeparators(QDir::cleanPath(path));
  // The folder's last changing compile stays undoable across restarts,
  // until a new changing run replaces its backup.
  backup_folder_.clear();
  // The backup's folder and slot are set and cleared together, because do_undo needs both.
  backup_dir_.clear();
  if (const auto backup = core::undoable_backup(folder_.toStdString())) {
    backup_folder_ = folder_;
    backup_dir_ = qs(*backup);
  }
  custom_cop_path_.clear();
  // The history refers to files and rows of the table about to be cleared, so any load, even a
  // refresh of the same folder, ends the undo of earlier renames.
  rename_history_.clear();
  // The handlers below keep this number. If load 7 is followed by load 8, a batch of 7 that is
  // still on its way no longer matches and cannot put its rows into the new table.
  const quint64 generation = ++load_generation_;

  _clear_table();
  subtitle_->set_full_text(QString("📁 %1").arg(folder_));
  settings_->set_auto_sheet(true);
  // Only the CAD's schemes for now; the folder's own come with the last payload.
  _fill_cop_list();
  _set_busy(true, "正在扫描PDS文件...");

  // The worker gets its own copy, because folder_ may change on the window's thread while it runs.
  const std::string folder = folder_.toStdString();
  TaskHandlers<int> h;
  h.on_payload = [this, generation](const QVariant& data) { _on_batch(generation, data.value<LoadBatch>()); };
  h.on_progress = [this, generation](const QString& text) {
    if (generation == load_generation_) set_status_text(text);
  };
  h.on_done = [this, generation](int) { _on_load_done(generation); };
  h.on_fail = [this, generation](const QString& error) {
    if (generation != load_generation_) return;
    after_load_status_.clear();
    set_status_text(QString("加载文件夹失败: %1").arg(error), true);
  };
  auto* task = slot_->start(
      [folder](TaskThread& t) {
        const auto files = core::find_pds_files(folder);
        // Rows go to the window in batches, at most every few tens of
        // milliseconds: one report per file would keep the window's thread
        // busy with thousands of small updates.
        LoadBatch batch;
        QElapsedTimer since_sent;
        since_sent.start();
        // Sends what has gathered and starts the next batch at the position reached. The first
        // file goes alone with first 0, so the next batch has first 1; if it fills up to 500
        // entries it covers positions 1 to 500, and the one after begins at 501. An empty batch
        // sends nothing.
        const auto send = [&](int done) {
          if (batch.entries.isEmpty()) return;
          t.emit_payload(QVariant::fromValue(batch));
          t.emit_progress(QString("加载中 %1/%2").arg(done).arg(files.size()));
          batch = LoadBatch{};
          batch.first = done;
          since_sent.restart();
        };
        // Files that share a name are told apart by their path in the folder.
        QHash<QString, int> name_count;
        // Counted over the whole list before any row goes out, so the first of two equal names
        // already shows its path. Lower case makes A.pds and a.pds count as the same name.
        for (const auto& f : files) ++name_count[QFileInfo(qs(f)).fileName().toLower()];
        const QDir base(qs(folder));
        int i = 0;
        for (const auto& f : files) {
          if (t.is_cancelled()) return 0;
          // One read of the file gives its machine values and, when the
          // cache has none, its thumbnail.
          imaging::PatternLook look;
          try {
            look = imaging::read_pattern_look(f, QSize(64, 64));
          } catch (const std::exception& ex) {
            // A file that cannot be read leaves its cells empty.
            core::_slog("workbench row " + f + ": " + ex.what());
          }
          const core::MachineInfo& info = look.info;
          FileEntry e;
          e.path = qs(f);
          e.name = QFileInfo(e.path).fileName();
          // Set only for names that occur more than once: x/a.pds and y/a.pds appear with their
          // subfolder, while a unique name leaves this field as it was.
          if (name_count.value(e.name.toLower()) > 1) e.shown = QDir::fromNativeSeparators(base.relativeFilePath(e.path));
          e.type = info.type ? qs(*info.type) : QString();
          e.width = info.width;
          e.needle = info.needle;
          batch.entries << e;
          // Shrunk here, off the window's thread; the table draws it as it is.
          if (look.thumbnail)
            batch.thumbs << ThumbReport{i, look.thumbnail->scaled(THUMB_SIZE, THUMB_SIZE, Qt::KeepAspectRatio,
                                                                  Qt::SmoothTransformation)
                                               .convertToFormat(QImage::Format_ARGB32_Premultiplied)};
          ++i;
          // The first rows show at once, later ones in batches.
          if (i == 1 || batch.entries.size() >= 500 || since_sent.elapsed() >= 60) send(i);
        }
        if (t.is_cancelled()) return 0;
        // Sends the rest that reached neither limit; in a folder without PDS files it does
        // nothing, and _on_load_done finds an empty table.
        send(i);
        // The folder's own compile schemes: a second walk of a tree that may
        // hold thousands of folders (on a network share), so it is here and
        // not on the window's thread; the rows are already on their way.
        LoadBatch cops;
        cops.first = i;
        // This payload has no entries. The flag makes _on_batch refill the scheme list, even with
        // an empty result, and return before it builds rows.
        cops.has_cops = true;
        for (const auto& [name, path] : core::find_folder_cop_files(folder))
          cops.cops << qMakePair(qs(name), qs(path));
        if (t.is_cancelled()) return 0;
        t.emit_payload(QVariant::fromValue(cops));
        return static_cast<int>(files.size());
      },
      std::move(h));
  // A task that was not started will not bring a result, so the waiting message is dropped and the
  // buttons are enabled here.
  if (!task) {
    after_load_status_.clear();
    _set_busy(false);
  }
}

void WorkbenchPage::_on_batch(quint64 generation, const LoadBatch& batch) {
  if (generation != load_generation_) return;
  if (batch.has_cops) _fill_cop_list(batch.cops);
  if (batch.first < 0 || batch.entries.isEmpty()) return;
  QVector<FileRow*> rows;
  rows.reserve(batch.entries.size());
  for (const FileEntry& e : batch.entries) rows << new FileRow(e, this);
  for (const ThumbReport& thumb : batch.thumbs) {
    // A thumbnail's index counts through the whole folder, while rows holds just this batch: index
    // 503 in a batch that begins at 501 belongs to rows[2]. Files without a thumbnail leave gaps,
    // so the position in thumbs cannot be used.
    const int at = thumb.index - batch.first;
    if (at >= 0 && at < rows.size()) rows[at]->set_thumb_image(thumb.image);
  }
  // The rows enter the table with their thumbnails already set, and first puts them at the
  // positions the worker counted.
  model_->put(batch.first, rows);
  subtitle_->set_full_text(
      QString("📁 %1 · %2 个PDS文件").arg(folder_).arg(batch.first + batch.entries.size()));
}

void WorkbenchPage::_on_load_done(quint64 generation) {
  if (generation != load_generation_) return;
  // Taken out before the two branches, so the message is used up by this load even when the folder
  // turns out to be empty.
  const QString after = std::exchange(after_load_status_, QString());
  if (model_->rowCount() == 0) {
    set_status_text("未找到PDS文件");
    subtitle_->set_full_text(QString("📁 %1 · 未找到PDS文件").arg(folder_));
    if (!after.isEmpty()) set_status_text(after);
    return;
  }
  // The first row stands for the folder: its machine type, width and needle value become the
  // starting values of the settings dialog.
  _preset_changes(model_->row(0)->entry());
  {
    // Every new row is checked: the select-all box says so.
    QSignalBlocker block(select_all_);
    select_all_->setChecked(true);
  }
  update_action_status();
  set_status_text(QString("✓ 已加载 %1 个文件").arg(model_->rowCount()));
  subtitle_->set_full_text(QString("📁 %1 · %2 个PDS文件").arg(folder_).arg(model_->rowCount()));
  if (!after.isEmpty()) {
    // The warning flag is reset as it is read, so it colours this one message and not that of a
    // later load.
    if (std::exchange(after_load_warning_, false)) set_status_warning(after);
    else set_status_text(after);
  }
}

void WorkbenchPage::_preset_changes(const FileEntry& first) {
  // Turns the file's unsigned values into the dialog's int and keeps a missing value missing
  // instead of making it 0.
  const auto number = [](const std::optional<quint32>& v) {
    return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
  };
  settings_->preset_changes(first.type, number(first.width), number(first.needle));
}

void WorkbenchPage::_open_compile_settings() {
  // If the dialog is already open behind another window, show alone would not bring it forward;
  // the next two calls do that.
  settings_->show();
  settings_->raise();
  settings_->activateWindow();
}

}  // namespace tramelo::app
