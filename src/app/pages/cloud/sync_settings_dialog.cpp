/*
 * Shows the stored sync settings in a frameless modal window and writes them back on request. The
 * constructor reads the settings once and fills the widgets, which then hold the edits; nothing is
 * stored until save() reads them back. Saving stores first, then notifies the page and the window,
 * and closes the dialog as accepted. Cancel and the close button reject it and leave the stored
 * settings alone. Since the window has no system title bar, the mouse handlers let the user drag
 * it by its header.
 */
#include "app/pages/cloud/sync_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialogs/message_box.h"
#include "app/look/widgets.h"
#include "app/pages/cloud/cloud_entries.h"
#include "app/pages/cloud/cloud_sync_page.h"
#include "app/shell/main_window.h"
#include "core/cloud/sync_settings.h"

namespace tramelo::app {

namespace {

QLabel* field_label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName("SyncFieldLabel");
  return l;
}

}  // namespace

// The values are minutes, except 0 for real time and -1 for manual. The static list lives as long
// as the program, so the returned reference stays valid.
const QList<QPair<QString, int>>& SyncSettingsDialog::frequencies() {
  static const QList<QPair<QString, int>> list = {{"实时同步（推荐）", 0},
                                                   {"每 10 分钟", 10},
                                                   {"每 30 分钟", 30},
                                                   {"每小时", 60},
                                                   {"手动", -1}};
  return list;
}

SyncSettingsDialog::SyncSettingsDialog(MainWindow* window, CloudSyncPage* page)
    : QDialog(window), window_(window), page_(page) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  setFixedWidth(480);
  setObjectName("SyncModal");
  setAttribute(Qt::WA_StyledBackground);
  const core::SyncSettings s = core::get_sync_settings();

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* header = new QFrame(this);
  header->setObjectName("SyncModalHeader");
  header->setFixedHeight(58);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(24, 14, 24, 14);
  hl->setSpacing(8);
  auto* icon = new QLabel("☁️", header);
  icon->setStyleSheet("font-size: 18px;");
  hl->addWidget(icon);
  auto* title = new QLabel("同步设置", header);
  title->setStyleSheet("font-size: 16px; font-weight: 600;");
  hl->addWidget(title);
  hl->addStretch(1);
  auto* close = new QPushButton("✕", header);
  close->setFixedSize(26, 26);
  close->setStyleSheet(
      "QPushButton { background: rgba(255,255,255,0.2); color: white; border: none;"
      " border-radius: 13px; } QPushButton:hover { background: rgba(255,255,255,0.35); }");
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  hl->addWidget(close);
  col->addWidget(header);

  auto* body = new QWidget(this);
  auto* bl = new QVBoxLayout(body);
  bl->setContentsMargins(24, 20, 24, 8);
  bl->setSpacing(14);
  bl->addWidget(field_label("同步目录", body));
  folder_ = new QListWidget(body);
  folder_->setFixedHeight(32);
  // Only the first stored folder is shown, and choosing another replaces it, so the list holds at
  // most one row.
  if (!s.folders.empty()) folder_->addItem("📁 " + qs(s.folders.front().path));
  bl->addWidget(folder_);
  auto* choose = mini_btn("选择目录", false, body);
  connect(choose, &QPushButton::clicked, this, [this] {
    const QString dir = dialogs::FileDialog::get_existing_directory(this, "选择同步文件夹");
    if (dir.isEmpty()) return;
    folder_->clear();
    // The path is normalised before it is shown, because save() takes it from the row's text.
    folder_->addItem("📁 " + qs(core::normalise_sync_path(us(dir))));
  });
  bl->addWidget(choose, 0, Qt::AlignLeft);

  bl->addWidget(field_label("存储模式", body));
  // Both buttons share one parent, which makes them exclude each other. Any stored mode other than
  // "cloud_only" selects two-way.
  two_way_ = new QRadioButton("双向同步（增删改互为镜像）", body);
  cloud_only_ = new QRadioButton("仅上传（释放空间）", body);
  (s.storage_mode == "cloud_only" ? cloud_only_ : two_way_)->setChecked(true);
  bl->addWidget(two_way_);
  bl->addWidget(cloud_only_);

  bl->addWidget(field_label("自动同步频率", body));
  freq_ = new QComboBox(body);
  freq_->setFixedHeight(32);
  // A stored value that is not in the list leaves index 0, real time, selected.
  int index = 0;
  for (int i = 0; i < frequencies().size(); ++i) {
    // The value travels as item data, so save() does not depend on the caption or the position.
    freq_->addItem(frequencies()[i].first, frequencies()[i].second);
    if (frequencies()[i].second == s.freq) index = i;
  }
  freq_->setCurrentIndex(index);
  bl->addWidget(freq_);

  bl->addWidget(field_label("同步通知", body));
  notify_done_ = new QCheckBox("同步完成通知", body);
  notify_err_ = new QCheckBox("同步异常通知", body);
  notify_done_->setChecked(s.notify_done);
  notify_err_->setChecked(s.notify_err);
  bl->addWidget(notify_done_);
  bl->addWidget(notify_err_);
  col->addWidget(body);

  auto* footer = new QWidget(this);
  auto* fl = new QHBoxLayout(footer);
  fl->setContentsMargins(24, 8, 24, 18);
  fl->setSpacing(8);
  fl->addStretch(1);
  auto* cancel = ghost_btn("取消", 32, 0, footer);
  auto* ok = brand_btn("保存设置", 32, 0, footer);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, &SyncSettingsDialog::save);
  fl->addWidget(cancel);
  fl->addWidget(ok);
  col->addWidget(footer);
}

void SyncSettingsDialog::save() {
  core::AppConfig folders = core::AppConfig::array();
  // mid(3) cuts off the folder sign and the space: the sign takes two UTF-16 units and the space
  // one, so "📁 D:/pds" gives "D:/pds". Both places that add the row must keep this prefix. With no
  // row, an empty array is stored.
  if (folder_->count() > 0) folders.push_back(us(folder_->item(0)->text().mid(3)));
  core::save_sync_settings({{"folders", folders},
                            {"storage_mode", cloud_only_->isChecked() ? "cloud_only" : "local"},
                            {"freq", freq_->currentData().toInt()},
                            {"notify_done", notify_done_->isChecked()},
                            {"notify_err", notify_err_->isChecked()}});
  // Called after the settings are stored, so the page can already read the new values. Both
  // pointers may be null.
  if (page_) page_->on_settings_saved();
  if (window_) window_->toast("同步设置已保存");
  accept();
}

void SyncSettingsDialog::mousePressEvent(QMouseEvent* event) {
  // 58 is the fixed height of the header, which starts at the top because the outer layout has no
  // margins. Change both together.
  dragging_ = event->button() == Qt::LeftButton && event->pos().y() < 58;
  // Keeps the distance from the window's corner to the pointer. Pressing at (500, 300) with the
  // window at (400, 280) stores (100, 20); moving to (510, 305) then puts the window at (410,
  // 285).
  if (dragging_) drag_ = event->globalPos() - frameGeometry().topLeft();
  QDialog::mousePressEvent(event);
}

void SyncSettingsDialog::mouseMoveEvent(QMouseEvent* event) {
  // dragging_ is not cleared on release; the next press sets it afresh, and the button test here
  // stops any movement without the left button held.
  if (dragging_ && (event->buttons() & Qt::LeftButton)) move(event->globalPos() - drag_);
  QDialog::mouseMoveEvent(event);
}

}  // namespace tramelo::app
