#include "app/pages/workbench/file_row.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>

#include "app/look/palette.h"
#include "app/look/widgets.h"
#include "app/pages/workbench/elided_label.h"
#include "app/pages/workbench/workbench_page.h"

namespace tramelo::app {

void apply_grid_cols(QGridLayout* layout) {
  for (int c = 0; c < static_cast<int>(GRID_COLS.size()); ++c) {
    if (GRID_COLS[c] == 1) {
      layout->setColumnStretch(c, 1);
      layout->setColumnMinimumWidth(c, 0);
    } else {
      layout->setColumnStretch(c, 0);
      layout->setColumnMinimumWidth(c, GRID_COLS[c]);
    }
  }
}

void add_grid_cell(QGridLayout* layout, QWidget* cell, int col, Qt::Alignment align) {
  QSizePolicy p = cell->sizePolicy();
  p.setHorizontalPolicy(QSizePolicy::Ignored);
  cell->setSizePolicy(p);
  const int width = GRID_COLS[static_cast<std::size_t>(col)];
  if (width != 1 && cell->maximumWidth() > width) cell->setMaximumWidth(width);
  layout->addWidget(cell, 0, col, align);
}

QString status_kind(const QString& status) {
  static const QHash<QString, QString> kinds{
      {"待修改", "wait"},   {"修改中", "brand"},   {"成功", "ok"},
      {"失败", "err"},      {"跳过", "wait"},      {"编译中", "brand"},
      {"已编译", "ok"},     {"编译错误", "err"},   {"编译超时", "err"},
      {"已改名", "ok"},     {"改名中", "brand"},   {"改名失败", "err"},
      {"加载中", "brand"},  {"触发失败", "err"},   {"编译未启动", "err"},
      {"编译信息未出现", "err"}, {"模拟配比中", "brand"}, {"加载失败", "err"},
      // A save-back the file does not show, and a CAD that would not start.
      {"保存未确认", "err"},   {"启动失败", "err"},
  };
  return kinds.value(status, "wait");
}

namespace {

QString shown_number(const std::optional<quint32>& v) {
  return v && *v != 0 ? QString::number(*v) : QStringLiteral("未知");
}

QString tag_object_name(const QString& kind) {
  return "Tag" + kind.left(1).toUpper() + kind.mid(1);
}

}  // namespace

FileRow::FileRow(const FileEntry& entry, WorkbenchPage* page) : entry_(entry), page_(page) {
  setObjectName("FtRow");
  setAttribute(Qt::WA_StyledBackground, true);
  setFixedHeight(41);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(14, 4, 14, 4);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(0);
  apply_grid_cols(grid);

  check_ = new QCheckBox(this);
  check_->setChecked(true);
  connect(check_, &QCheckBox::stateChanged, this, [this] { emit check_changed(); });

  thumb_ = new QLabel(this);
  thumb_->setFixedSize(30, 30);
  thumb_->setAlignment(Qt::AlignCenter);
  thumb_->setStyleSheet(QString("border: 1px solid %1; border-radius: 4px; background: %2;")
                            .arg(BORDER_LIGHT, SURFACE_MUTED));

  name_ = new ElidedLabel(entry.name, this);
  name_->setObjectName("FtName");
  preview_ = new ElidedLabel({}, this);
  type_ = new ElidedLabel({}, this);
  type_->setObjectName("FtModel");
  width_ = new ElidedLabel({}, this);
  width_->setObjectName("FtModel");
  needle_ = new ElidedLabel({}, this);
  needle_->setObjectName("FtModel");
  tag_ = tag_label(entry.status, status_kind(entry.status), this);
  auto* view = mini_btn("查看", false, this);
  connect(view, &QPushButton::clicked, this, [this] { show_in_folder(); });

  view_ = view;
  add_grid_cell(grid, check_, 0);
  add_grid_cell(grid, thumb_, 1, Qt::AlignLeft);
  add_grid_cell(grid, name_, 2);
  add_grid_cell(grid, preview_, 3);
  add_grid_cell(grid, type_, 4);
  add_grid_cell(grid, width_, 5);
  add_grid_cell(grid, needle_, 6);
  add_grid_cell(grid, tag_, 7, Qt::AlignLeft);
  add_grid_cell(grid, view, 8, Qt::AlignLeft);
  update_info(entry);
  refresh_preview_name();
}

QWidget* FileRow::cell(int col) const {
  const QWidget* cells[] = {check_, thumb_, name_, preview_, type_, width_, needle_, tag_, view_};
  return col >= 0 && col < 9 ? const_cast<QWidget*>(cells[col]) : nullptr;
}

void FileRow::set_status(const QString& text) {
  entry_.status = text;
  tag_->setText(text);
  tag_->setToolTip(text);
  tag_->setObjectName(tag_object_name(status_kind(text)));
  tag_->style()->unpolish(tag_);
  tag_->style()->polish(tag_);
}

void FileRow::update_info(const FileEntry& entry) {
  const QString status = entry_.status;
  entry_ = entry;
  entry_.status = status;
  name_->set_full_text(entry.name);
  type_->set_full_text(entry.type.isEmpty() ? QStringLiteral("未知") : entry.type);
  width_->set_full_text(shown_number(entry.width));
  needle_->set_full_text(shown_number(entry.needle));
}

void FileRow::set_thumb_pixmap(const QPixmap& picture) {
  thumb_->setPixmap(picture.scaled(26, 26, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void FileRow::set_path_and_name(const QString& path, const QString& name) {
  entry_.path = path;
  entry_.name = name;
  name_->set_full_text(name);
}

QString FileRow::preview_text() const { return preview_->full_text(); }

void FileRow::refresh_preview_name() {
  const QString find = page_->rename_find_text();
  const QString repl = page_->rename_replace_text();
  QString shown;
  if (!find.isEmpty() && entry_.name.contains(find)) {
    QString renamed = entry_.name;
    renamed.replace(find, repl);
    if (renamed != entry_.name) shown = renamed;
  }
  preview_->set_full_text(shown);
  preview_->setStyleSheet(QString("font-size: 11px; color: %1;").arg(shown.isEmpty() ? TEXT_LIGHT : BRAND));
}

void FileRow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.setStyleSheet(
      "QMenu { background: white; border: 1px solid #E2E8F0; border-radius: 8px; padding: 4px;"
      " font-size: 12px; color: #1E293B; }"
      "QMenu::item { padding: 6px 18px; border-radius: 5px; }"
      "QMenu::item:selected { background: #F3F0FF; color: #7C3AED; }");
  menu.addAction("📂 打开文件所在位置", this, [this] { show_in_folder(); });
  menu.exec(event->globalPos());
}

void FileRow::show_in_folder() { page_->_show_in_file_manager(entry_.path); }

}  // namespace tramelo::app
