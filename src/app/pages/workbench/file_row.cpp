/*
 * Keeps one file's data for the table and passes its changes on, and sets up the grid shared by
 * header and rows. Setters that find nothing new return early; the others store the value first
 * and then call changed(), which forwards to the model once the row is in a table. A changed path
 * travels along as the old value, so the model can move its path lookup.
 */
#include "app/pages/workbench/file_row.h"

#include <QGridLayout>
#include <QHash>
#include <QWidget>

#include "app/pages/workbench/file_table.h"
#include "app/pages/workbench/workbench_page.h"

namespace tramelo::app {

// With GRID_COLS the fixed columns take 465 pixels, so 865 pixels of cell space leave 200 each for
// columns 2 and 3.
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

// `col` must be 0 to 8, as it is not checked. The Ignored policy keeps the cell's size hint out of
// the column width.
void add_grid_cell(QGridLayout* layout, QWidget* cell, int col, Qt::Alignment align) {
  QSizePolicy p = cell->sizePolicy();
  p.setHorizontalPolicy(QSizePolicy::Ignored);
  cell->setSizePolicy(p);
  const int width = GRID_COLS[static_cast<std::size_t>(col)];
  if (width != 1 && cell->maximumWidth() > width) cell->setMaximumWidth(width);
  layout->addWidget(cell, 0, col, align);
}

// Matches the whole text exactly.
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

// No model is set yet, so the first preview is stored without a redraw.
FileRow::FileRow(const FileEntry& entry, WorkbenchPage* page) : entry_(entry), page_(page) {
  refresh_preview_name();
}

void FileRow::changed(const QString* path_was) {
  if (model_) model_->row_changed(this, path_was);
}

void FileRow::set_status(const QString& text) {
  if (entry_.status == text) return;
  entry_.status = text;
  changed();
}

// The row keeps its own status; the one in `entry` is dropped.
void FileRow::update_info(const FileEntry& entry) {
  const QString status = entry_.status;
  const QString path_was = entry_.path;
  entry_ = entry;
  entry_.status = status;
  changed(&path_was);
}

void FileRow::set_thumb_pixmap(const QPixmap& picture) { set_thumb_image(picture.toImage()); }

void FileRow::set_thumb_image(const QImage& picture) {
  // Proportions are kept: 52 × 26 becomes 26 × 13.
  thumb_ = picture.width() > THUMB_SIZE || picture.height() > THUMB_SIZE
               ? picture.scaled(THUMB_SIZE, THUMB_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation)
               : picture;
  changed();
}

void FileRow::set_path_and_name(const QString& path, const QString& name) {
  const QString path_was = entry_.path;
  entry_.path = path;
  // A name shown with its folder keeps the folder.
  if (entry_.shown.contains('/')) entry_.shown = entry_.shown.left(entry_.shown.lastIndexOf('/') + 1) + name;
  entry_.name = name;
  changed(&path_was);
}

// A bulk change passes `quiet` to avoid one signal per row.
void FileRow::set_checked(bool checked, bool quiet) {
  if (checked_ == checked) return;
  checked_ = checked;
  changed();
  if (!quiet && model_) emit model_->checks_changed();
}

// Every match is replaced: "A" to "B" turns "A1A" into "B1B". The preview is empty when nothing
// matches or the name would stay the same.
void FileRow::refresh_preview_name() {
  const QString find = page_ ? page_->rename_find_text() : QString();
  const QString repl = page_ ? page_->rename_replace_text() : QString();
  QString shown;
  if (!find.isEmpty() && entry_.name.contains(find)) {
    QString renamed = entry_.name;
    renamed.replace(find, repl);
    if (renamed != entry_.name) shown = renamed;
  }
  if (shown == preview_) return;
  preview_ = shown;
  changed();
}

void FileRow::show_in_folder() {
  if (page_) page_->_show_in_file_manager(entry_.path);
}

}  // namespace tramelo::app
