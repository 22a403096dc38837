/*
 * Shows pattern files as a searchable card grid and keeps it in step with the disk. New lists from
 * drops, folder loads and the file dialog go through _populate, which replaces all_items_ and
 * filtered_; the grid model reads filtered_ through a pointer, so each change to it is followed by
 * _rebuild_grid. Folder scans pass through _start_folder_scan and _start_waiting_scan, and end in
 * _populate for a load or _merge_from_disk for a refresh. Refreshes start from the watcher by way
 * of the disk_settle_ timer, and list_generation_ tells whether the list was replaced while one
 * ran.
 */
#include "app/pages/viewer/viewer_page.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

#include "dialogs/message_box.h"
#include "app/look/palette.h"
#include "app/look/widgets.h"
#include "app/pages/viewer/big_preview_dialog.h"
#include "app/pages/viewer/pattern_grid.h"
#include "app/shell/main_window.h"
#include "app/tasks/task_slot.h"
#include "imaging/qt_text.h"

namespace tramelo::app {

namespace {


// Paths are compared as plain text in _index_of and in added_files_, so what a drop or the file
// dialog gives is brought to one form first.
QString normalised(const QString& path) {
  return qs(core::normalise_pattern_path(path.toStdString()));
}

// A folder whose name ends in .pds fails the isFile test, so drop_paths goes on to treat it as a
// folder.
bool is_pds_file(const QString& path) {
  return QFileInfo(path).isFile() && core::has_pds_extension(path.toStdString());
}

QStringList local_paths(const QMimeData* data) {
  QStringList out;
  if (!data || !data->hasUrls()) return out;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) out << url.toLocalFile();
  return out;
}

}  // namespace

ViewerPage::ViewerPage(MainWindow* window, QWidget* parent) : QWidget(parent), window_(window) {
  setAcceptDrops(true);
  // The loader must exist before _build_grid_panel runs, which hands it to the delegate and
  // connects its signal.
  loader_ = new ThumbnailLoader(QSize(THUMB_SIZE, THUMB_SIZE), this);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(20, 16, 20, 16);
  v->setSpacing(12);
  v->addWidget(_build_header());
  v->addWidget(_build_tools());
  v->addWidget(_build_grid_panel(), 1);

  watcher_ = new QFileSystemWatcher(this);
  disk_settle_ = new QTimer(this);
  // Each change restarts the single-shot timer, so a burst ends in one scan: changes at 0, 300 and
  // 700 ms lead to a reading at 1500 ms.
  disk_settle_->setSingleShot(true);
  disk_settle_->setInterval(DISK_SETTLE_MS);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, disk_settle_, qOverload<>(&QTimer::start));
  connect(watcher_, &QFileSystemWatcher::fileChanged, disk_settle_, qOverload<>(&QTimer::start));
  connect(disk_settle_, &QTimer::timeout, this, [this] {
    if (!roots_.isEmpty() || !added_files_.isEmpty()) _start_folder_scan(roots_, /*refresh=*/true);
  });
  // A scan waiting for the shared slot starts the moment the slot is free.
  if (window_)
    connect(window_->shared_slot(), &TaskSlot::released, this, &ViewerPage::_start_waiting_scan,
            Qt::QueuedConnection);
}

ViewerPage::~ViewerPage() {
  // Fetches under way call back into the loader: let them end first.
  loader_->forget_queued();
  loader_->wait();
}

bool ViewerPage::has_thumbnail(const QString& path) const { return loader_->has(path); }
int ViewerPage::thumbnail_count() const { return loader_->count(); }

QWidget* ViewerPage::_build_header() {
  auto* w = new QWidget(this);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  auto* texts = new QVBoxLayout;
  auto* title = new QLabel("花型查看器", w);
  title->setObjectName("PageTitle");
  auto* subtitle = new QLabel("拖入文件夹加载 · 双击卡片查看大图 · Esc关闭 · ← →切换", w);
  subtitle->setObjectName("PageSubtitle");
  texts->addWidget(title);
  texts->addWidget(subtitle);
  h->addLayout(texts);
  h->addStretch();
  status_ = new QLabel("未加载", w);
  status_->setStyleSheet(QString("font-size: 12px; color: %1;").arg(TEXT_LIGHT));
  h->addWidget(status_);
  h->addSpacing(8);
  open_btn_ = ghost_btn("📂 打开花型文件", 32, 0, w);
  connect(open_btn_, &QPushButton::clicked, this, &ViewerPage::open_pds_file);
  h->addWidget(open_btn_);
  return w;
}

QWidget* ViewerPage::_build_tools() {
  auto* w = new QWidget(this);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);

  auto* box = new QWidget(w);
  box->setObjectName("ViewerSearch");
  box->setAttribute(Qt::WA_StyledBackground, true);
  // The id selector keeps the border and background off the label and the edit inside; a rule
  // without a selector would reach the children too.
  box->setStyleSheet(QString("#ViewerSearch { background: %1; border: 1px solid %2;"
                             " border-radius: 6px; }")
                         .arg(SURFACE_MUTED, BORDER));
  box->setFixedHeight(30);
  box->setMaximumWidth(360);
  auto* bh = new QHBoxLayout(box);
  bh->setContentsMargins(8, 0, 8, 0);
  bh->setSpacing(4);
  bh->addWidget(new QLabel("🔍", box));
  search_ = new QLineEdit(box);
  search_->setPlaceholderText("搜索花型文件名");
  search_->setStyleSheet("QLineEdit { border: none; background: transparent; }");
  bh->addWidget(search_, 1);
  connect(search_, &QLineEdit::textChanged, this, &ViewerPage::_on_search);
  h->addWidget(box, 1);

  h->addWidget(new QLabel("视图:", w));
  for (int n : {2, 4, 6}) {
    auto* b = new QPushButton(QString("%1列").arg(n), w);
    b->setFixedHeight(28);
    b->setCursor(Qt::PointingHandCursor);
    // column_button and _restyle_column_buttons find out from this property which count a button
    // stands for.
    b->setProperty("columns", n);
    connect(b, &QPushButton::clicked, this, [this, n] { set_columns(n); });
    column_buttons_ << b;
    h->addWidget(b);
  }
  _restyle_column_buttons();
  h->addStretch();
  count_ = new QLabel("共 0 个文件", w);
  count_->setStyleSheet(QString("font-size: 12px; color: %1;").arg(TEXT_MUTED));
  h->addWidget(count_);
  return w;
}

QWidget* ViewerPage::_build_grid_panel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("Panel");
  panel->setAttribute(Qt::WA_StyledBackground, true);
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(12, 12, 12, 12);
  // The model keeps the address of filtered_, not a list of its own. The vector may be refilled or
  // assigned, but the model has to be reset afterwards.
  model_ = new PatternGridModel(&filtered_, this);
  delegate_ = new PatternCardDelegate(loader_, this);
  view_ = new PatternGridView(model_, delegate_, panel);
  connect(loader_, &ThumbnailLoader::thumbnail_ready, model_, &PatternGridModel::thumbnail_changed);
  connect(view_, &PatternGridView::card_clicked, this, &ViewerPage::select_card);
  connect(view_, &PatternGridView::card_double_clicked, this, &ViewerPage::open_big_preview);
  connect(view_, &PatternGridView::card_menu, this, &ViewerPage::_show_card_menu);
  v->addWidget(view_);
  return panel;
}

QString ViewerPage::status_text() const { return status_->text(); }
QString ViewerPage::count_text() const { return count_->text(); }

// Null for a count that has no button, so anything but 2, 4 or 6.
QPushButton* ViewerPage::column_button(int columns) const {
  for (auto* b : column_buttons_)
    if (b->property("columns").toInt() == columns) return b;
  return nullptr;
}

void ViewerPage::_toast(const QString& text) {
  if (window_) window_->toast(text);
  emit toasted(text);
}

void ViewerPage::_set_status(const QString& text) { status_->setText(text); }

// Only the first show schedules the start text; coming back to the page later keeps its list and
// status. The timer is bound to the page, so nothing runs if the page is gone before the 80 ms are
// over.
void ViewerPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (first_shown_) return;
  first_shown_ = true;
  QTimer::singleShot(FIRST_SHOW_DELAY_MS, this, [this] {
    _rebuild_grid();
    _set_status("请拖入文件夹或点击「打开花型文件」");
  });
}

// ---- drops ----

void ViewerPage::dragEnterEvent(QDragEnterEvent* event) {
  // One folder or one name with the right extension is enough to accept the whole drag. Whether
  // the files exist is not asked here; drop_paths sorts out the paths when they are dropped.
  for (const QString& p : local_paths(event->mimeData())) {
    const QFileInfo info(p);
    if (info.isDir() || core::has_pds_extension(p.toStdString())) {
      event->acceptProposedAction();
      return;
    }
  }
  event->ignore();
}

void ViewerPage::dropEvent(QDropEvent* event) {
  drop_paths(local_paths(event->mimeData()));
  event->acceptProposedAction();
}

void ViewerPage::drop_paths(const QStringList& paths) {
  QStringList files, folders;
  for (const QString& raw : paths) {
    const QString p = normalised(raw);
    if (is_pds_file(p))
      files << p;
    else if (QFileInfo(p).isDir())
      folders << p;
  }
  // Single files win over folders in one drop: the user pointed at patterns.
  // They are read on a thread of their own (a network folder can be slow),
  // and listed when that ends.
  if (!files.isEmpty()) {
    // The thread gets its own copy of the paths and so touches no member of the page.
    std::vector<std::string> wanted;
    for (const QString& f : files) wanted.push_back(f.toStdString());
    TaskHandlers<std::vector<core::PatternItem>> h;
    h.on_done = [this, files](std::vector<core::PatternItem> read) { _add_files(files, std::move(read)); };
    // A failed reading goes the same way with an empty list, so a dropped file that was listed
    // before is still selected and files_added is still emitted.
    h.on_fail = [this, files](const QString&) { _add_files(files, {}); };
    start_detached_task(
        this,
        [wanted](TaskThread&) {
          // A file that cannot be read is left out, so the result can be shorter than the list of
          // wanted paths.
          std::vector<core::PatternItem> read;
          for (const auto& path : wanted)
            if (auto item = core::read_pattern_item(path)) read.push_back(std::move(*item));
          return read;
        },
        std::move(h));
    return;
  }
  if (!folders.isEmpty()) {
    _start_folder_scan(folders);
    return;
  }
  _toast("请拖入文件夹或 .pds 文件");
}

// Appends the read patterns to the present list and opens the first dropped one. `files` must not
// be empty, which drop_paths ensures. A path counts as listed as soon as it is appended, so the
// same file twice in one drop gives one card.
void ViewerPage::_add_files(const QStringList& files, std::vector<core::PatternItem> read) {
  std::vector<core::PatternItem> items = all_items_;
  QSet<QString> listed;
  for (const auto& it : items) listed.insert(qs(it.path));
  for (auto& item : read)
    if (!listed.contains(qs(item.path))) {
      listed.insert(qs(item.path));
      items.push_back(std::move(item));
    }
  _populate(std::move(items));
  // _populate has just lifted any search filter, so the index is −1 only when the file is not in
  // the list at all, for example because it could not be read.
  const int first = _index_of(files.first().toStdString());
  if (first >= 0) {
    select_card(first);
    _scroll_to(first);
    open_big_preview(first);
  }
  for (const QString& f : files)
    if (!added_files_.contains(f)) added_files_ << f;
  // Comes after added_files_ is extended, since the folders of those files are among the ones to
  // watch.
  _watch();
  _set_status(QString("已添加 %1 个花型").arg(files.size()));
  emit files_added();
}

// The position is one in filtered_, the index that cards and selection use. A pattern hidden by
// the search gives −1 although all_items_ holds it.
int ViewerPage::_index_of(const std::string& path) const {
  for (std::size_t i = 0; i < filtered_.size(); ++i)
    if (filtered_[i].path == path) return static_cast<int>(i);
  return -1;
}

// ---- folder scan ----

void ViewerPage::_start_folder_scan(const QStringList& folders, bool refresh) {
  // A scan that waits or runs reads the disk anyway.
  if (refresh && scan_pending_) return;
  scan_pending_ = true;
  // There is one waiting place, and the latest request takes it: when folder A and then folder B
  // are dropped while the slot is busy, only B is loaded.
  waiting_folders_ = folders;
  waiting_refresh_ = refresh;
  waiting_ = true;
  // Never cancel what runs on the shared slot (a sign-in check, a sync, an
  // update check, the library scan): say that the load waits, and start it
  // when the slot is released.
  if (!window_ || window_->shared_slot()->is_running()) {
    if (!refresh) _set_status("⏳ 等待其他任务完成后加载…");
    if (window_) QTimer::singleShot(SCAN_RETRY_MS, this, &ViewerPage::_start_waiting_scan);
    return;
  }
  _start_waiting_scan();
}

// Reached directly, from the slot's released signal and from the retry timer. Whichever call first
// finds the slot free clears waiting_, and the others then return at the first test, so a request
// starts one scan only.
void ViewerPage::_start_waiting_scan() {
  if (!waiting_ || !window_) return;
  if (window_->shared_slot()->is_running()) {
    QTimer::singleShot(SCAN_RETRY_MS, this, &ViewerPage::_start_waiting_scan);
    return;
  }
  waiting_ = false;
  // Emptying the members here leaves them free for a request that arrives while this scan runs.
  const QStringList folders = std::exchange(waiting_folders_, {});
  const bool refresh = std::exchange(waiting_refresh_, false);
  std::vector<std::string> dirs;
  for (const QString& f : folders) dirs.push_back(f.toStdString());
  // Single files are read again only on a refresh. A new load replaces the whole list with its
  // folders and clears added_files_.
  std::vector<std::string> singles;
  if (refresh)
    for (const QString& f : added_files_) singles.push_back(f.toStdString());

  TaskHandlers<std::vector<core::PatternItem>> h;
  if (!refresh)
    h.on_progress = [this](const QString& text) {
      _set_status(QString("⏳ %1").arg(text.isEmpty() ? QString("加载中...") : text));
    };
  // Taken at the start to notice a change during the scan. If it is 3 now and the user adds a
  // file, _populate makes it 4; this result may lack that file, so it is dropped and the timer
  // starts another reading.
  const quint64 generation = list_generation_;
  h.on_done = [this, folders, refresh, generation](std::vector<core::PatternItem> scan) {
    // Stays true when another request came in during the scan, so that refreshes are still turned
    // away until that one has run.
    scan_pending_ = waiting_;
    if (refresh) {
      // The list changed by hand meanwhile: read the disk again for it.
      if (generation != list_generation_) disk_settle_->start();
      else _merge_from_disk(std::move(scan));
    } else {
      roots_ = folders;
      added_files_.clear();
      // Taken before the move, after which the size of scan can no longer be relied on.
      const auto count = scan.size();
      _populate(std::move(scan));
      _set_status(QString("就绪（共 %1 个花型）").arg(count));
      _watch();
    }
    emit scan_finished();
  };
  // A failed load leaves the list and roots_ as they were and is reported by a toast. A failed
  // refresh stays quiet, and the next change on the disk brings a new attempt.
  h.on_fail = [this, refresh](const QString& error) {
    scan_pending_ = waiting_;
    if (!refresh) _toast(QString("扫描失败: %1").arg(error.left(80)));
    emit scan_finished();
  };
  // The worker holds copies of the paths and never reads the page's members. When no task comes
  // back, no handler will run, so the pending flag is put right at the end of this method.
  auto* task = window_->_start_task(
      [dirs, singles](TaskThread& t) {
        // The list only: thumbnails are fetched for the cards in sight. A
        // cancelled scan's result is dropped by the slot.
        t.progress().status("加载中...");
        auto items = core::collect_pattern_items(dirs, t.progress());
        // Files added one by one stay while they exist.
        for (const auto& path : singles) {
          // A file added singly may also lie in one of the scanned folders; without this test it
          // would get two cards.
          if (std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.path == path; })) continue;
          if (auto item = core::read_pattern_item(path)) items.push_back(std::move(*item));
        }
        return items;
      },
      std::move(h), {}, /*allow_cancel_current=*/false);
  // A cancelled scan (a large preview took the slot) delivers nothing, and
  // the status says it stopped instead of keeping its last count; a quiet
  // reading after a change is tried again later.
  if (task)
    connect(task, &QThread::finished, this, [this, refresh, task = QPointer<TaskThread>(task)] {
      // The QPointer turns null if the task object is deleted before this runs. After on_done or
      // on_fail with nothing waiting, scan_pending_ is already false and the cancelled branch is
      // passed over.
      if (scan_pending_ && task && task->is_cancelled()) {
        if (refresh) disk_settle_->start();
        else _set_status("加载已取消");
      }
      scan_pending_ = waiting_;
    });
  else
    scan_pending_ = waiting_;
}

// Takes over a refreshed list while keeping the user's search, selection and scroll position. An
// unchanged list returns at once, without a redraw or a new status.
void ViewerPage::_merge_from_disk(std::vector<core::PatternItem> items) {
  if (items == all_items_) return;
  // A file that changed gets its picture again.
  QHash<QString, const core::PatternItem*> before;
  // The map points into all_items_, so it may be used only until that vector is replaced below.
  for (const auto& item : all_items_) before.insert(qs(item.path), &item);
  for (const auto& item : items) {
    const auto* old = before.value(qs(item.path));
    if (old && (old->size != item.size || old->mtime != item.mtime)) loader_->forget(qs(item.path));
  }
  // The selection is remembered by path because indexes shift: with card 3 selected, a new file
  // listed before it makes it card 4.
  const std::string selected =
      selected_ >= 0 && selected_ < static_cast<int>(filtered_.size()) ? filtered_[static_cast<std::size_t>(selected_)].path
                                                                       : std::string();
  const int scroll = view_->verticalScrollBar()->value();
  all_items_ = std::move(items);
  // The flag decides, not the text in the box. After _populate a text can stand there without
  // being applied, and a refresh must not suddenly start to filter by it.
  if (filtered_by_search_) {
    _filter(search_->text());
  } else {
    filtered_ = all_items_;
  }
  count_->setText(QString("共 %1 个文件").arg(filtered_.size()));
  _rebuild_grid();
  // The rebuild above handed the old index to the delegate; the new one is looked up in the new
  // filtered_ and then passed on by _mark_cards.
  selected_ = selected.empty() ? -1 : _index_of(selected);
  _mark_cards();
  // A scroll bar clamps its value to its range, so the cards are laid out before the old position
  // is set.
  view_->doItemsLayout();
  view_->verticalScrollBar()->setValue(scroll);
  _set_status(QString("就绪（共 %1 个花型）").arg(all_items_.size()));
  _watch();
}

// Replaces the whole set of watched folders. Dropped folders come first, then those of added
// files, then those of listed patterns, so the limit cuts the last group first: with 2 roots and
// 300 other pattern folders, 254 of these are watched.
void ViewerPage::_watch() {
  const QStringList old = watcher_->directories() + watcher_->files();
  // Qt prints a warning when it is given an empty list, hence the test here and before addPaths.
  if (!old.isEmpty()) watcher_->removePaths(old);
  QStringList dirs;
  QSet<QString> seen;
  const auto add = [&](const QString& dir) {
    if (dirs.size() >= MAX_WATCHED_FOLDERS || dir.isEmpty() || seen.contains(dir)) return;
    seen.insert(dir);
    dirs << dir;
  };
  for (const QString& root : roots_) add(root);
  for (const QString& file : added_files_) add(QFileInfo(file).path());
  for (const auto& item : all_items_) add(QFileInfo(qs(item.path)).path());
  if (!dirs.isEmpty()) watcher_->addPaths(dirs);
}

QStringList ViewerPage::watched_folders() const { return watcher_->directories(); }

// ---- list, search, columns ----

void ViewerPage::_populate(std::vector<core::PatternItem> items) {
  // A refresh scan that started under the old number now finds its result out of date.
  ++list_generation_;
  all_items_ = std::move(items);
  // A search text still standing applies only when it is next edited.
  filtered_ = all_items_;
  filtered_by_search_ = false;
  count_->setText(QString("共 %1 个文件").arg(filtered_.size()));
  // Must come before the prefetch below, or the fetches just asked for would be dropped with those
  // of the old list.
  loader_->forget_queued();
  _rebuild_grid();
  // The first screen's pictures are on their way before the cards are drawn.
  for (std::size_t i = 0; i < filtered_.size() && i < static_cast<std::size_t>(PREFETCH); ++i)
    loader_->get(qs(filtered_[i].path));
}

// Rebuilds filtered_ only; the caller updates count and grid. Case and outer blanks do not matter,
// so " AB " finds "xab.pds", and a text of blanks alone counts as no search. Names are searched,
// not folders.
void ViewerPage::_filter(const QString& text) {
  const QString keyword = text.trimmed().toLower();
  filtered_by_search_ = !keyword.isEmpty();
  filtered_.clear();
  for (const auto& item : all_items_)
    if (keyword.isEmpty() || qs(item.name).toLower().contains(keyword)) filtered_.push_back(item);
}

void ViewerPage::_on_search(const QString& text) {
  _filter(text);
  count_->setText(QString("共 %1 个文件").arg(filtered_.size()));
  // The old index pointed into the previous filtered_ and could now mean another pattern. It is
  // cleared before the rebuild, which passes it to the delegate.
  selected_ = -1;
  // The fetches of cards the filter hid are not needed now.
  loader_->forget_queued();
  _rebuild_grid();
  // A new result is read from its first card, not at the old list's place.
  view_->scrollToTop();
}

void ViewerPage::set_columns(int columns) {
  // A click on the active button does no work. Otherwise columns_ is set first, since the
  // restyling and the rebuild both read it.
  if (columns == columns_) return;
  columns_ = columns;
  _restyle_column_buttons();
  _rebuild_grid();
}

void ViewerPage::_restyle_column_buttons() {
  for (auto* b : column_buttons_) {
    const bool active = b->property("columns").toInt() == columns_;
    b->setStyleSheet(
        QString("QPushButton { padding: 0 12px; border-radius: 6px; font-size: 12px;"
                " border: 1px solid %1; background: %2; color: %3; }"
                "QPushButton:hover { border-color: %4; }")
            .arg(active ? BRAND : BORDER, active ? BRAND : SURFACE, active ? "#FFFFFF" : TEXT_MUTED,
                 BRAND));
  }
}

// ---- open file, preview ----

void ViewerPage::open_pds_file() {
  const QString chosen =
      dialogs::FileDialog::get_open_file_name(this, "选择花型文件", "PDS 文件 (*.pds);;所有文件 (*.*)");
  if (chosen.isEmpty()) return;
  const QString path = normalised(chosen);
  bool listed = false;
  for (const auto& it : all_items_) listed = listed || it.path == path.toStdString();
  // A listed file is not read again, and the present list with its search stays. An unlisted one
  // goes through _populate, which shows all patterns.
  if (!listed) {
    std::string error;
    auto item = core::read_pattern_item(path.toStdString(), &error);
    if (!item) {
      _toast(QString("无法读取文件: %1").arg(qs(error).left(50)));
      return;
    }
    // Its thumbnail comes like every card's, off the window's thread.
    std::vector<core::PatternItem> items = all_items_;
    // Goes to the front and so becomes card 0, unlike dropped files, which are appended.
    items.insert(items.begin(), std::move(*item));
    _populate(std::move(items));
    added_files_ << path;
    _watch();
  }
  const int index = _index_of(path.toStdString());
  if (index < 0) return;  // listed but hidden by the standing search
  select_card(index);
  _scroll_to(index);
  open_big_preview(index);
}

void ViewerPage::open_big_preview(int index) {
  if (filtered_.empty() || index < 0 || index >= static_cast<int>(filtered_.size())) return;
  try {
    auto* dialog = new BigPreviewDialog(window_, filtered_, index, window());
    connect(dialog, &BigPreviewDialog::stepped, this, [this](int i) {
      // The dialog steps by index, and a search or a refresh may have shortened the grid's list
      // since it was opened.
      if (i < 0 || i >= static_cast<int>(filtered_.size())) return;
      select_card(i);
      _scroll_to(i);
    });
    last_preview_ = dialog;
    dialog->show();
    dialog->raise();
  } catch (const std::exception& e) {
    _toast(QString("打开预览失败: %1").arg(QString::fromUtf8(e.what()).left(60)));
  }
}

}  // namespace tramelo::app
