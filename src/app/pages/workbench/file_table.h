// The workbench's file table as an item view: the rows (file_row.h) in a
// model, one view that draws them through a delegate in the columns of the
// header above it. Tens of thousands of rows cost no widgets, and rows can
// arrive in batches while the window keeps painting and answering clicks.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVector>

#include "app/pages/workbench/file_row.h"

class QLabel;

namespace tramelo::app {

class FileTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit FileTableModel(QObject* parent = nullptr);
  ~FileTableModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // Display: the cell's full text; tool tip: the same for the text cells.
  QVariant data(const QModelIndex& index, int role) const override;

  const QVector<FileRow*>& rows() const { return rows_; }
  FileRow* row(int index) const { return index >= 0 && index < rows_.size() ? rows_[index] : nullptr; }
  FileRow* row_by_path(const QString& path) const;

  // Drops every row.
  void clear();
  // Takes the rows into the table from position `first` on: a row already at
  // a position is replaced, the others are appended in order.
  void put(int first, const QVector<FileRow*>& rows);
  // Checks or unchecks every row, with one report at the end.
  void set_all_checked(bool checked);
  int checked_count() const;
  // Recomputes every rename preview, with one repaint at the end.
  void refresh_previews();

 signals:
  // A row's check box changed by a click (not by set_all_checked).
  void checks_changed();

 private:
  friend class FileRow;
  void row_changed(FileRow* row, const QString* path_was);

  QVector<FileRow*> rows_;
  QHash<QString, FileRow*> by_path_;  // by cleaned path
  bool bulk_ = false;                 // one repaint for a change of every row
};

// Draws a row's cells as the table has always looked: check box, framed
// thumbnail, name, rename preview, machine type, width, gauge, status tag and
// a "查看" button.
class FileTableDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Where the check box and the "查看" button lie within a cell's content.
  static QRect check_rect(const QRect& content);
  static QRect button_rect(const QRect& content, const QFont& base);
};

class FileTableView : public QTableView {
  Q_OBJECT
 public:
  static constexpr int ROW_HEIGHT = 41;

  explicit FileTableView(FileTableModel* model, QWidget* parent = nullptr);

  FileTableModel* file_model() const { return model_; }
  // The header cells whose columns the view follows, one per column.
  void follow_header(const QList<QWidget*>& cells);
  // The part of a cell the content is drawn in, in viewport coordinates.
  QRect content_rect(const QModelIndex& index) const;
  int hover_row() const { return hover_row_; }
  bool hover_button() const { return hover_button_; }
  QLabel* empty_label() const { return empty_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void layout_columns();
  void update_empty_label();
  void set_hover(int row, bool on_button);

  FileTableModel* model_;
  QList<QWidget*> header_cells_;
  QLabel* empty_;
  int hover_row_ = -1;
  bool hover_button_ = false;
};

}  // namespace tramelo::app
