// One row of the workbench's file table: check box, thumbnail, name, rename
// preview, machine type, width, gauge, status tag and "查看".
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

#include <QMetaType>

class QCheckBox;
class QGridLayout;
class QLabel;
class QHBoxLayout;

namespace tramelo::app {

class ElidedLabel;
class WorkbenchPage;

// The nine columns of the header and every row: a value of 1 takes an equal
// share of the spare width, any other value is a fixed minimum in pixels.
inline constexpr std::array<int, 9> GRID_COLS{30, 50, 1, 1, 100, 60, 55, 90, 80};

// Lays out `layout`'s nine cells after GRID_COLS.
void apply_grid_cols(QGridLayout* layout);
// Puts a cell widget into column `col`: its own size never widens the
// column, so every row and the header share the same column edges.
void add_grid_cell(QGridLayout* layout, QWidget* cell, int col, Qt::Alignment align = {});

// One pattern file of the table.
struct FileEntry {
  QString path;
  QString name;
  QString type;                 // machine type identifier, or empty
  std::optional<quint32> width;
  std::optional<quint32> needle;
  QString status = "待修改";
};

}  // namespace tramelo::app

Q_DECLARE_METATYPE(tramelo::app::FileEntry)

namespace tramelo::app {

// The colour kind of a status tag: "ok", "wait", "err" or "brand"; statuses
// outside the table show as "wait".
QString status_kind(const QString& status);

class FileRow : public QWidget {
  Q_OBJECT
 public:
  FileRow(const FileEntry& entry, WorkbenchPage* page);

  void set_status(const QString& text);
  void update_info(const FileEntry& entry);
  void set_thumb_pixmap(const QPixmap& picture);
  void refresh_preview_name();

  const FileEntry& entry() const { return entry_; }
  // Keeps a renamed file's row in step with its new name.
  void set_path_and_name(const QString& path, const QString& name);
  QCheckBox* check() const { return check_; }
  QString status() const { return entry_.status; }
  QString preview_text() const;
  QLabel* thumb() const { return thumb_; }
  // The widget in each of the nine columns, for layout checks.
  QWidget* cell(int col) const;

 signals:
  void check_changed();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void show_in_folder();

  FileEntry entry_;
  WorkbenchPage* page_;
  QCheckBox* check_;
  QLabel* thumb_;
  ElidedLabel* name_;
  ElidedLabel* preview_;
  ElidedLabel* type_;
  ElidedLabel* width_;
  ElidedLabel* needle_;
  QLabel* tag_;
  QWidget* view_ = nullptr;
};

}  // namespace tramelo::app
