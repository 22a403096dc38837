// The cloud page's layout, rendering of the entries and the activity log.
#include "app/pages/cloud/cloud_sync_page.h"

#include <QCheckBox>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include "app/look/widgets.h"
#include "app/pages/cloud/folder_card.h"
#include "app/pages/cloud/sync_settings_dialog.h"
#include "app/shell/main_window.h"
#include "platform/platform.h"

namespace tramelo::app {

namespace {

QLabel* styled_label(const QString& text, const QString& style, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(style);
  return l;
}

struct LogLook {
  QString shown;
  const char* colour;
};

// Maps a log kind to the symbol and colour of its row. The symbol shown can differ from the kind
// ("=" becomes a grey tick), and an unknown kind is shown as itself in grey.
LogLook log_look(const QString& kind) {
  if (kind == "↑") return {"↑", "#2563EB"};
  if (kind == "↓") return {"↓", "#059669"};
  if (kind == "=") return {"✓", "#94A3B8"};
  if (kind == "×" || kind == "🗑") return {"✕", "#D97706"};
  if (kind == "✓") return {"✓", "#059669"};
  return {kind, "#94A3B8"};
}

}  // namespace

CloudSyncPage::CloudSyncPage(MainWindow* window, core::CloudClient* client)
    : QWidget(window), window_(window), client_(client) {
  watcher_ = new QFileSystemWatcher(this);
  // The schedule wakes on the clock's thread; the question is asked here.
  schedule_ = std::make_unique<core::AutoSyncSchedule>(platform::current().clock(), [this] {
    QMetaObject::invokeMethod(this, &CloudSyncPage::auto_trigger, Qt::QueuedConnection);
  });
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &CloudSyncPage::on_folder_changed);
  // Must come before reload_settings, which fills the folder chips and the last-sync label made
  // here. The watcher and the schedule must both exist before arm_auto_sync uses them.
  build();
  if (window_) {
    connect(window_, &MainWindow::cloudsync_refresh_requested, this, [this] {
      // Set before the refresh so that a later first showing of the page does not fetch the list
      // again.
      refreshed_once_ = true;
      refresh();
    });
    connect(window_, &MainWindow::cloudsync_sync_requested, this, [this] { sync_now(); });
  }
  reload_settings();
  arm_auto_sync();
}

CloudSyncPage::~CloudSyncPage() = default;

// Builds the page from top to bottom. The order matters at the end: add_log needs the rows made by
// build_log_panel, and clear_views needs both the grid and the list layout.
void CloudSyncPage::build() {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(20, 16, 20, 16);
  col->setSpacing(12);
  col->addWidget(styled_label("板子云备份", "font-size: 20px; font-weight: 600; color: #1E293B;", this));
  col->addWidget(styled_label("同步目录内文件按文件夹结构自动备份到云端 · 增删改双向镜像",
                              "font-size: 12px; color: #64748B;", this));
  col->addWidget(build_status_bar());
  col->addWidget(build_tool_row());
  crumbs_ = new QLabel(this);
  crumbs_->setTextFormat(Qt::RichText);
  crumbs_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // The link targets written by update_breadcrumbs are folder paths, so they go straight to
  // open_folder.
  connect(crumbs_, &QLabel::linkActivated, this, &CloudSyncPage::open_folder);
  col->addWidget(crumbs_);
  col->addWidget(build_header());

  auto* panel = new QFrame(this);
  panel->setObjectName("Panel");
  auto* pl = new QVBoxLayout(panel);
  pl->setContentsMargins(12, 12, 12, 12);
  views_ = new QStackedWidget(panel);
  grid_host_ = new QWidget(views_);
  grid_ = new QGridLayout(grid_host_);
  grid_->setSpacing(10);
  grid_->setContentsMargins(0, 0, 8, 0);
  list_host_ = new QWidget(views_);
  list_ = new QVBoxLayout(list_host_);
  list_->setSpacing(0);
  list_->setContentsMargins(0, 0, 8, 0);
  // The order fixes the page index: 0 is the grid and 1 the list, the same numbers view_mode_
  // holds and set_view_mode passes to the stack.
  views_->addWidget(grid_host_);
  views_->addWidget(list_host_);
  pl->addWidget(views_);
  col->addWidget(panel, 1);

  col->addWidget(build_log_panel());
  col->addWidget(build_bottom_bar());
  add_log("ℹ", "就绪", "选择同步目录后自动实时备份");
  clear_views();
}

QWidget* CloudSyncPage::build_status_bar() {
  auto* bar = new QFrame(this);
  bar->setObjectName("SyncStatusBar");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(12);
  row->addWidget(styled_label("☁️ 云端空间", "font-size: 12px; color: #64748B;", bar));
  quota_bar_ = new QProgressBar(bar);
  quota_bar_->setTextVisible(false);
  quota_bar_->setFixedSize(120, 6);
  quota_bar_->setStyleSheet(
      "QProgressBar { background: #E2E8F0; border: none; border-radius: 3px; }"
      "QProgressBar::chunk { background: #2563EB; border-radius: 3px; }");
  row->addWidget(quota_bar_);
  quota_label_ = new QLabel(bar);
  quota_label_->setTextFormat(Qt::RichText);
  row->addWidget(quota_label_);
  row->addStretch(1);
  last_sync_ = styled_label({}, "font-size: 12px; color: #64748B;", bar);
  row->addWidget(last_sync_);
  settings_btn_ = mini_btn("⚙ 同步设置", false, bar);
  connect(settings_btn_, &QPushButton::clicked, this, [this] {
    // exec blocks until the dialog is closed, so the dialog can live on the stack.
    SyncSettingsDialog dialog(window_, this);
    dialog.exec();
  });
  row->addWidget(settings_btn_);
  // Needs the bar and the label created above.
  draw_quota();
  return bar;
}

QWidget* CloudSyncPage::build_tool_row() {
  auto* host = new QWidget(this);
  auto* row = new QHBoxLayout(host);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(styled_label("📂 同步目录:", "font-size: 12px; color: #64748B;", host));
  chips_host_ = new QWidget(host);
  chips_ = new QHBoxLayout(chips_host_);
  chips_->setContentsMargins(0, 0, 0, 0);
  row->addWidget(chips_host_, 1);
  auto* up = ghost_btn("⬆ 上传文件", 30, 0, host);
  auto* down = ghost_btn("⬇ 下载选中", 30, 0, host);
  auto* del = ghost_btn("🗑 删除选中", 30, 0, host);
  connect(up, &QPushButton::clicked, this, &CloudSyncPage::upload_files);
  connect(down, &QPushButton::clicked, this, [this] {
    const auto sel = selected_entries();
    if (sel.empty()) return window_->toast("请先点选要下载的文件");
    download_items(sel);
  });
  connect(del, &QPushButton::clicked, this, [this] {
    const auto sel = selected_entries();
    if (sel.empty()) return window_->toast("请先点选要删除的文件");
    delete_items(sel);
  });
  row->addWidget(up);
  row->addWidget(down);
  row->addWidget(del);

  auto* box = new QFrame(host);
  box->setObjectName("CloudSearch");
  // Narrower in the smallest window, so the row fits without a sideways scroll.
  box->setFixedHeight(30);
  box->setMinimumWidth(140);
  box->setMaximumWidth(200);
  box->setStyleSheet(
      "#CloudSearch { background: #F8FAFC; border: 1px solid #E2E8F0; border-radius: 6px; }");
  auto* bl = new QHBoxLayout(box);
  bl->setContentsMargins(8, 0, 8, 0);
  bl->setSpacing(4);
  bl->addWidget(new QLabel("🔍", box));
  search_ = new QLineEdit(box);
  search_->setPlaceholderText("搜索云端文件...");
  search_->setStyleSheet("border: none; background: transparent;");
  bl->addWidget(search_, 1);
  // Each edit filters the list already held in cloud_list_; typing makes no cloud call.
  connect(search_, &QLineEdit::textChanged, this, &CloudSyncPage::render);
  row->addWidget(box);
  return host;
}

QWidget* CloudSyncPage::build_header() {
  auto* host = new QWidget(this);
  auto* row = new QHBoxLayout(host);
  row->setContentsMargins(0, 0, 0, 0);
  select_all_ = new QCheckBox("全选", host);
  select_all_->setStyleSheet("font-size: 12px; color: #64748B;");
  connect(select_all_, &QCheckBox::toggled, this, [this](bool on) {
    // Acts on the items now drawn, so inside a folder or a search it covers only what is shown
    // there.
    for (CloudItem* item : items_) item->set_selected(on);
  });
  row->addWidget(select_all_);
  heading_ = new QLabel(host);
  heading_->setTextFormat(Qt::RichText);
  heading_->setText(
      "<span style='font-size:13px;font-weight:600'>全部文件</span> "
      "<span style='font-size:11px;color:#94A3B8;font-weight:normal'>共 0 个</span>");
  row->addWidget(heading_);
  row->addStretch(1);
  grid_btn_ = new QPushButton("▦", host);
  list_btn_ = new QPushButton("☰", host);
  for (QPushButton* b : {grid_btn_, list_btn_}) {
    b->setObjectName("ViewBtn");
    b->setFixedSize(28, 28);
    b->setCursor(Qt::PointingHandCursor);
    row->addWidget(b);
  }
  connect(grid_btn_, &QPushButton::clicked, this, [this] { set_view_mode(0); });
  connect(list_btn_, &QPushButton::clicked, this, [this] { set_view_mode(1); });
  // The starting values match view_mode_ 0; set_view_mode keeps the pair in step afterwards.
  grid_btn_->setProperty("active", "true");
  list_btn_->setProperty("active", "false");
  return host;
}

QWidget* CloudSyncPage::build_log_panel() {
  QVBoxLayout* col = nullptr;
  // titled_panel hands back the layout for the panel's content through col.
  QFrame* panel = titled_panel(this, 4, &col, "📋 同步活动日志");
  panel->setFixedHeight(150);
  log_area_ = new QScrollArea(panel);
  log_area_->setFrameShape(QFrame::NoFrame);
  log_area_->setWidgetResizable(true);
  auto* rows = new QWidget(log_area_);
  rows->setObjectName("CloudLogRows");
  rows->setStyleSheet("#CloudLogRows { background: transparent; }");
  log_area_->viewport()->setAutoFillBackground(false);
  log_area_->setStyleSheet("QScrollArea { background: transparent; }");
  log_rows_ = new QVBoxLayout(rows);
  log_rows_->setContentsMargins(0, 0, 0, 0);
  log_rows_->setSpacing(0);
  // Pushes the rows to the top. It has to remain the last item, since add_log finds the oldest row
  // by counting back from it.
  log_rows_->addStretch(1);
  log_area_->setWidget(rows);
  col->addWidget(log_area_, 1);
  return panel;
}

QWidget* CloudSyncPage::build_bottom_bar() {
  auto* bar = new QFrame(this);
  bar->setObjectName("SyncBottomBar");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 9, 16, 9);
  row->setSpacing(8);
  dot_ = new QLabel(bar);
  dot_->setFixedSize(8, 8);
  set_dot("#059669");
  row->addWidget(dot_);
  status_ = styled_label("就绪 · 尚未同步", "font-size: 12px;", bar);
  row->addWidget(status_);
  row->addStretch(1);
  pause_btn_ = mini_btn("⏸ 暂停", false, bar);
  connect(pause_btn_, &QPushButton::clicked, this, &CloudSyncPage::pause);
  row->addWidget(pause_btn_);
  return bar;
}

void CloudSyncPage::set_dot(const char* colour) {
  dot_->setStyleSheet(QString("background: %1; border-radius: 4px;").arg(colour));
}

// Loads the list the first time the page is shown. The flag is set before the timer fires, so
// hiding and showing the page within the 60 ms does not queue a second refresh. The timer is bound
// to the page and does not fire once the page is gone.
void CloudSyncPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (refreshed_once_) return;
  refreshed_once_ = true;
  QTimer::singleShot(60, this, &CloudSyncPage::refresh);
}

// Before a quota has been fetched both numbers count as 0, which draws an empty bar and "0 MB /
// --".
void CloudSyncPage::draw_quota() {
  const qint64 used = quota_ ? quota_->used : 0;
  const qint64 quota = quota_ ? quota_->quota : 0;
  quota_bar_->setValue(quota_percent(used, quota));
  quota_label_->setText(QString("<b style='color:#2563EB'>%1</b> / %2")
                            .arg(quota_used_text(used), quota_total_text(quota)));
}

// Empties both layouts, whichever view is active. Widgets go through deleteLater because render
// can be running inside a signal of one of these very items, as when a folder is opened. A widget
// reached twice, through items_ and through its layout, is still deleted only once.
void CloudSyncPage::clear_views() {
  for (CloudItem* item : items_) item->deleteLater();
  items_.clear();
  if (message_) message_->deleteLater();
  // A null message_ means that files are shown; message_text and set_view_mode rely on this.
  message_ = nullptr;
  for (QLayout* layout : {static_cast<QLayout*>(grid_), static_cast<QLayout*>(list_)}) {
    while (QLayoutItem* li = layout->takeAt(0)) {
      if (li->widget()) li->widget()->deleteLater();
      // takeAt passes ownership of the layout item to the caller, and deleting that item does not
      // delete its widget.
      delete li;
    }
  }
}

// Replaces the content of the active view with one centred text. Created without a parent, the
// label gets its owner when the layout takes it in.
void CloudSyncPage::show_message(const QString& text) {
  clear_views();
  message_ = new QLabel(text);
  message_->setAlignment(Qt::AlignCenter);
  message_->setStyleSheet("font-size: 13px; color: #94A3B8;");
  if (view_mode_ == 0) {
    // Spans the five columns that cards use.
    grid_->addWidget(message_, 0, 0, 1, 5);
    grid_->setRowStretch(999, 1);
  } else {
    message_->setFixedHeight(80);
    list_->addWidget(message_);
    list_->addStretch(1);
  }
}

QString CloudSyncPage::message_text() const { return message_ ? message_->text() : QString(); }

// Writes one link for each level: for a/b the targets are "/", a and a/b. The last one, the open
// folder, is dark and bold.
void CloudSyncPage::update_breadcrumbs() {
  const QStringList parts = current_folder_.split('/', Qt::SkipEmptyParts);
  auto link = [&](const QString& target, const QString& text, bool last) {
    // All four values go into a single arg call, so a folder name that contains %2 is not taken
    // for a placeholder.
    return QString("<a href='%1' style='text-decoration:none;color:%2;font-weight:%3'>%4</a>")
        .arg(target.toHtmlEscaped(), last ? "#1E293B" : "#2563EB", last ? "600" : "400",
             text.toHtmlEscaped());
  };
  QString html = link("/", "全部文件", parts.isEmpty());
  QString path;
  for (int i = 0; i < parts.size(); ++i) {
    path += (i ? "/" : "") + parts[i];
    html += "<span style='color:#94A3B8'> / </span>" + link(path, parts[i], i == parts.size() - 1);
  }
  crumbs_->setText(html);
}

// Rebuilds the whole view from cloud_list_, current_folder_, the search text and view_mode_; call
// it after changing one of them. All items are created anew, so a selection is not carried over.
void CloudSyncPage::render() {
  const QString key = search_->text().trimmed();
  entries_ = build_cloud_entries(cloud_list_, current_folder_, key);
  // A search takes precedence over the folder; otherwise the title is the last part of the path, b
  // for a/b.
  const QString title = !key.isEmpty() ? "搜索结果"
                        : current_folder_.isEmpty()
                            ? "全部文件"
                            : current_folder_.section('/', -1);
  heading_->setText(QString("<span style='font-size:13px;font-weight:600'>%1</span> "
                            "<span style='font-size:11px;color:#94A3B8;font-weight:normal'>共 %2 "
                            "项</span>")
                        .arg(title.toHtmlEscaped())
                        .arg(entries_.size()));
  update_breadcrumbs();
  clear_views();
  if (entries_.empty()) {
    show_message(key.isEmpty() ? "云端还没有文件\n\n在同步设置里选择目录后将自动实时备份"
                               : "没有匹配的文件");
    return;
  }
  // Connects an item and lists it in items_, which only borrows the pointer. The item is the
  // sender of both signals, so the lambda that captures it is disconnected when the item is
  // deleted.
  auto hook = [this](CloudItem* item) {
    connect(item, &CloudItem::open_requested, this, &CloudSyncPage::open_folder);
    connect(item, &CloudItem::menu_requested, this,
            [this, item](const QPoint& pos) { show_item_menu(item, pos); });
    items_.push_back(item);
  };
  if (view_mode_ == 0) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      auto* card = new FolderCard(entries_[i], grid_host_);
      // Five cards a row: entry 7 lands in row 1, column 2.
      grid_->addWidget(card, static_cast<int>(i / 5), static_cast<int>(i % 5));
      hook(card);
    }
    // An empty row far below takes the spare height, which keeps the cards at the top. With five
    // cards a row it stays clear of them up to 4995 entries.
    grid_->setRowStretch(999, 1);
    // Cards use columns 0 to 4; the empty column 5 takes spare width.
    grid_->setColumnStretch(5, 1);
  } else {
    // The header is not put in items_, so selection passes it by; clear_views removes it through
    // the layout.
    list_->addWidget(ListRow::header(list_host_));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      auto* row = new ListRow(entries_[i], static_cast<int>(i), list_host_);
      list_->addWidget(row);
      hook(row);
    }
    list_->addStretch(1);
  }
}

void CloudSyncPage::open_folder(const QString& path) {
  {
    // Without the blocker, clearing the text would render the old folder first. The inner scope
    // ends the blocking before the render below.
    const QSignalBlocker quiet(search_);
    search_->clear();
  }
  // current_folder_ must have no slash at either end, as build_cloud_entries adds its own: "/"
  // becomes the root's empty path, a/b/ becomes a/b.
  QString p = path;
  while (p.startsWith('/')) p.remove(0, 1);
  while (p.endsWith('/')) p.chop(1);
  current_folder_ = p;
  render();
}

// Mode is 0 for the grid or 1 for the list.
void CloudSyncPage::set_view_mode(int mode) {
  view_mode_ = mode;
  views_->setCurrentIndex(mode);
  grid_btn_->setProperty("active", mode == 0 ? "true" : "false");
  list_btn_->setProperty("active", mode == 1 ? "true" : "false");
  for (QPushButton* b : {grid_btn_, list_btn_}) {
    // Qt does not re-evaluate style sheet rules when a dynamic property changes; polishing again
    // makes the new value of "active" count.
    b->style()->unpolish(b);
    b->style()->polish(b);
  }
  // A message is moved to the new view with its text unchanged, whoever set it. text() returns a
  // copy, so it outlives the label that show_message discards.
  if (message_) show_message(message_->text());
  else render();
}

// Returns copies in display order, so the result stays valid when a later render deletes the
// items.
std::vector<CloudEntry> CloudSyncPage::selected_entries() const {
  std::vector<CloudEntry> out;
  for (const CloudItem* item : items_)
    if (item->is_selected()) out.push_back(item->entry());
  return out;
}

// Puts a row at the top of the log and drops the oldest ones beyond LOG_ROWS. Touches widgets, so
// it belongs on the GUI thread.
void CloudSyncPage::add_log(const QString& kind, const QString& message, const QString& detail) {
  const LogLook look = log_look(kind);
  auto* row = new QFrame();
  row->setObjectName("CloudLogRow");
  row->setFixedHeight(26);
  row->setStyleSheet("#CloudLogRow { border-bottom: 1px solid #F1F5F9; }");
  // Keeps the kind as passed in, not the symbol shown, for log_lines to return. Trimming removes
  // the blank left by an empty detail.
  row->setProperty("log_line", QString("%1 %2 %3").arg(kind, message, detail).trimmed());
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 2, 0, 2);
  l->setSpacing(8);
  l->addWidget(styled_label(look.shown, QString("color: %1;").arg(look.colour), row));
  auto* text = new QLabel(row);
  text->setTextFormat(Qt::RichText);
  // File names and error texts can hold < or &, which rich text would read as markup.
  text->setText(QString("<span style='font-size:12px;color:#1E293B'>%1</span> "
                        "<span style='font-size:12px;color:#94A3B8'>%2</span>")
                    .arg(message.toHtmlEscaped(), detail.toHtmlEscaped()));
  l->addWidget(text, 1);
  l->addWidget(styled_label(QTime::currentTime().toString("HH:mm:ss"),
                            "font-size: 11px; color: #94A3B8;", row));
  log_rows_->insertWidget(0, row);
  // The stretch at the end is not a row.
  while (log_rows_->count() - 1 > LOG_ROWS) {
    // The oldest row sits just before the stretch: with 41 rows there are 42 items, and index 40
    // is taken.
    QLayoutItem* oldest = log_rows_->takeAt(log_rows_->count() - 2);
    delete oldest->widget();
    delete oldest;
  }
  // Scrolls back to the top, where the new row is.
  log_area_->verticalScrollBar()->setValue(0);
}

// The stretch has no widget and is left out, so the result holds rows only.
QStringList CloudSyncPage::log_lines() const {
  QStringList out;
  for (int i = 0; i < log_rows_->count(); ++i)
    if (QWidget* w = log_rows_->itemAt(i)->widget()) out << w->property("log_line").toString();
  return out;
}

}  // namespace tramelo::app
