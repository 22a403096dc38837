// One row of the workbench's file table: the pattern file's entry, its check
// state, thumbnail, rename preview and status. A row is data, not a widget:
// the file table (file_table.h) draws every row, so a folder of thousands of
// patterns costs no widget per file.
#pragma once

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <array>
#include <optional>

class QGridLayout;
class QWidget;

namespace tramelo::app {

class FileTableModel;
class WorkbenchPage;

// The nine columns of the header and every row: a value of 1 takes an equal
// share of the spare width, any other value is a fixed minimum in pixels.
inline constexpr std::array<int, 9> GRID_COLS{30, 50, 1, 1, 100, 60, 55, 90, 80};
// A row's and the header's side margins and the space between columns.
inline constexpr int GRID_MARGIN = 14;
inline constexpr int GRID_SPACING = 8;

// Lays out `layout`'s nine cells after GRID_COLS.
void apply_grid_cols(QGridLayout* layout);
// Puts a cell widget into column `col`: its own size never widens the
// column, so the header's columns keep the edges the rows are drawn at.
void add_grid_cell(QGridLayout* layout, QWidget* cell, int col, Qt::Alignment align = {});

// One pattern file of the table.
struct FileEntry {
  QString path;
  QString name;
  // What the name column shows: the name, or the path within the loaded
  // folder where two files share a name. Empty means the name.
  QString shown;
  QString shown_name() const { return shown.isEmpty() ? name : shown; }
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

// Thumbnails are shown at most this big, inside a 30 × 30 frame.
inline constexpr int THUMB_SIZE = 26;

class FileRow : public QObject {
  Q_OBJECT
 public:
  FileRow(const FileEntry& entry, WorkbenchPage* page);

  void set_status(const QString& text);
  void update_info(const FileEntry& entry);
  void set_thumb_pixmap(const QPixmap& picture);
  // A picture already at most THUMB_SIZE square is kept as it is.
  void set_thumb_image(const QImage& picture);
  void refresh_preview_name();

  const FileEntry& entry() const { return entry_; }
  // Keeps a renamed file's row in step with its new name.
  void set_path_and_name(const QString& path, const QString& name);
  bool is_checked() const { return checked_; }
  // Reports the change to the page's selection summary unless `quiet`.
  void set_checked(bool checked, bool quiet = false);
  QString status() const { return entry_.status; }
  QString preview_text() const { return preview_; }
  const QImage& thumb() const { return thumb_; }
  // The row's place in the table, or -1 while it is in none.
  int index() const { return index_; }
  // Opens the file manager on the row's file.
  void show_in_folder();

 private:
  friend class FileTableModel;
  // Tells the table to redraw the row; `path_was` when the path changed.
  void changed(const QString* path_was = nullptr);

  FileEntry entry_;
  WorkbenchPage* page_;
  FileTableModel* model_ = nullptr;
  int index_ = -1;
  bool checked_ = true;
  QString preview_;
  QImage thumb_;
};

}  // namespace tramelo::app
