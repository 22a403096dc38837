// The viewer's grid as an item view: the filtered patterns in a model, a list
// view in icon mode whose delegate draws each card, and a loader that decodes
// the thumbnails of the cards in sight on worker threads into a bounded
// cache. Thousands of patterns cost no widgets, a search or a column change
// only lays the grid out again, and no file is read on the window's thread.
#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QSet>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <memory>
#include <vector>

#include "core/patterns/pattern_items.h"

class QLabel;

namespace tramelo::app {

// Thumbnails by path: decoded off the window's thread, kept in a cache of
// bounded size, asked for again when evicted and needed.
class ThumbnailLoader : public QObject {
  Q_OBJECT
 public:
  // About 280 thumbnails of 240 × 240.
  static constexpr int CACHE_KB = 64 * 1024;

  ThumbnailLoader(QSize size, QObject* parent = nullptr);
  ~ThumbnailLoader() override;

  // The picture when it is at hand; otherwise null, and it is fetched
  // (`thumbnail_ready` follows) unless the file is known to have none.
  const QImage* get(const QString& path);
  bool has(const QString& path) const { return cache_.contains(path); }
  int count() const { return cache_.count(); }
  // The file has no picture (or could not be read): nothing more to fetch.
  bool lacks(const QString& path) const { return missing_.contains(path); }
  // Puts a picture in directly (a file added by hand, for instance).
  void put(const QString& path, const QImage& image);
  // The file changed on the disk: its picture is fetched again when asked.
  void forget(const QString& path) {
    cache_.remove(path);
    missing_.remove(path);
  }
  // Fetches still queued are dropped (the list changed); running ones land.
  void forget_queued();
  // Waits for the fetches under way (tests and shutdown).
  void wait();

 signals:
  void thumbnail_ready(const QString& path);

 private:
  void arrived(const QString& path, const QImage& image);

  QSize size_;
  QCache<QString, QImage> cache_;
  QSet<QString> pending_;
  QSet<QString> missing_;
  QThreadPool pool_;
};

// The filtered list the page holds, as rows of one column.
class PatternGridModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { PathRole = Qt::UserRole + 1, SizeTextRole };

  PatternGridModel(const std::vector<core::PatternItem>* items, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  // Display: the name as the card shows it (shortened for the column count);
  // tool tip: the whole name when it was shortened.
  QVariant data(const QModelIndex& index, int role) const override;

  void set_name_limit(int code_points);
  // The list was replaced or filtered: the rows are read again.
  void reset();
  // A thumbnail arrived: repaints the cards of that path.
  void thumbnail_changed(const QString& path);

 private:
  const std::vector<core::PatternItem>* items_;
  QHash<QString, int> row_of_;
  int name_limit_ = 16;
};

// Draws a card: the picture (or placeholder stripes) over the name and size,
// in the card's frame; selected and hovered cards as the look says.
class PatternCardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  PatternCardDelegate(ThumbnailLoader* loader, QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  void set_cell(QSize cell, int preview_height);
  int selected = -1;

 private:
  ThumbnailLoader* loader_;
  QSize cell_;
  int preview_height_ = 150;
  // Pictures scaled to the preview size, so a repaint scales nothing.
  mutable QCache<QString, QPixmap> scaled_;
};

class PatternGridView : public QListView {
  Q_OBJECT
 public:
  static constexpr int GAP = 10;           // between cards
  static constexpr int RIGHT_MARGIN = 8;   // room for the scroll bar
  static constexpr int INFO_HEIGHT = 34;   // the name row under the picture

  PatternGridView(PatternGridModel* model, PatternCardDelegate* delegate, QWidget* parent = nullptr);

  // Cards per row and the picture height of each card.
  void set_columns(int columns, int preview_height);
  QLabel* empty_label() const { return empty_; }
  // The card's frame (without the gap), in viewport coordinates.
  QRect card_rect(int row) const;
  void update_empty_label();

 signals:
  void card_clicked(int row);
  void card_double_clicked(int row);
  void card_menu(int row, const QPoint& global_pos);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void layout_cells();

  PatternCardDelegate* delegate_;
  QLabel* empty_;
  int columns_ = 4;
  int preview_height_ = 150;
};

}  // namespace tramelo::app
