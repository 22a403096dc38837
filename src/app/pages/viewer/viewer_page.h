// "花型查看器": the pattern files of dropped folders, or single files, as a
// searchable grid of cards with their pictures; a double click opens the
// large preview, whose stepping moves the grid selection along.
//
// Folders and files come only from the user (a drop or "📂 打开花型文件").
// A folder scan runs on the main window's shared slot without cancelling
// anything: while the slot is busy the status says the load waits, and it
// starts as soon as the slot is free (or at the latest 1200 ms later). The
// listed folders are watched: a pattern added, changed or deleted there is
// shown after a short pause, by a quiet scan that keeps the search, the
// selection and the scroll position. The grid is an
// item view (pattern_grid.h): the scan lists the files only, and the cards in
// sight fetch their thumbnails (the cache at 240 × 240) on worker threads
// into a bounded cache, so a search or a column change touches no file.
#pragma once

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>
#include <QWidget>
#include <vector>

#include "app/pages/viewer/big_preview_dialog.h"
#include "core/patterns/pattern_items.h"

class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QTimer;
class QPushButton;

namespace tramelo::app {

class MainWindow;
class PatternCardDelegate;
class PatternGridModel;
class PatternGridView;
class ThumbnailLoader;

// "1023B", "2KB" (whole KiB, halves to even), "1.0MB" (MiB, one decimal).
QString pattern_size_text(quint64 size);
// The name whole when it has at most `limit` code points, else its first
// limit − 2 code points and "..".
QString shorten_pattern_name(const QString& name, int limit);

class ViewerPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int FIRST_SHOW_DELAY_MS = 80;
  static constexpr int SCAN_RETRY_MS = 1200;
  // Changes on the disk are gathered this long before the list is read again.
  static constexpr int DISK_SETTLE_MS = 800;
  // Folders watched at most (the dropped ones first, then those holding
  // listed patterns); a change deeper down shows with the next one above.
  static constexpr int MAX_WATCHED_FOLDERS = 256;
  static constexpr int THUMB_SIZE = 240;
  static constexpr int SCROLL_MARGIN = 20;
  // Thumbnails fetched right after a list arrives, before any card is drawn.
  static constexpr int PREFETCH = 48;

  explicit ViewerPage(MainWindow* window, QWidget* parent = nullptr);
  ~ViewerPage() override;

  // ---- what the user does ----
  // A drop of local paths (already taken from the drag's URLs).
  void drop_paths(const QStringList& paths);
  void open_pds_file();
  void set_columns(int columns);
  void select_card(int index);
  void open_big_preview(int index);

  // ---- state, for the tests ----
  const std::vector<core::PatternItem>& all_items() const { return all_items_; }
  const std::vector<core::PatternItem>& filtered_items() const { return filtered_; }
  int selected_index() const { return selected_; }
  int columns() const { return columns_; }
  int card_count() const;
  bool has_thumbnail(const QString& path) const;
  int thumbnail_count() const;
  QString status_text() const;
  QString count_text() const;
  QLineEdit* search_edit() const { return search_; }
  QPushButton* column_button(int columns) const;
  QPushButton* open_button() const { return open_btn_; }
  PatternGridView* grid_view() const { return view_; }
  ThumbnailLoader* thumbnails() const { return loader_; }
  // The texts the grid shows: each card's name label, or the empty-state text.
  QStringList card_names() const;
  QStringList card_tooltips() const;
  QString empty_text() const;
  BigPreviewDialog* last_preview() const { return last_preview_; }
  // Whether a folder scan waits for the shared slot or runs.
  bool scan_pending() const { return scan_pending_; }
  // The folders watched for changes.
  QStringList watched_folders() const;

 signals:
  void toasted(const QString& text);
  // A folder scan delivered its list (or failed).
  void scan_finished();
  // Dropped files were read and listed.
  void files_added();

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QWidget* _build_header();
  QWidget* _build_tools();
  QWidget* _build_grid_panel();
  // `refresh`: the listed folders read again after a change on the disk.
  void _start_folder_scan(const QStringList& folders, bool refresh = false);
  void _start_waiting_scan();
  void _merge_from_disk(std::vector<core::PatternItem> items);
  void _watch();
  void _populate(std::vector<core::PatternItem> items);
  void _add_files(const QStringList& files, std::vector<core::PatternItem> read);
  void _on_search(const QString& text);
  // filtered_ from all_items_ by the search text.
  void _filter(const QString& text);
  void _rebuild_grid();
  void _restyle_column_buttons();
  void _mark_cards();
  void _scroll_to(int index);
  void _show_card_menu(int index, const QPoint& global_pos);
  int _index_of(const std::string& path) const;
  void _toast(const QString& text);
  void _set_status(const QString& text);

  MainWindow* window_;
  std::vector<core::PatternItem> all_items_;
  std::vector<core::PatternItem> filtered_;
  int columns_ = 4;
  int selected_ = -1;
  bool first_shown_ = false;
  bool scan_pending_ = false;
  // The scan waiting for the slot, if any.
  QStringList waiting_folders_;
  bool waiting_refresh_ = false;
  bool waiting_ = false;
  quint64 list_generation_ = 0;  // counts lists replaced by the user
  // What the list shows: the dropped folders, and files added one by one.
  QStringList roots_;
  QStringList added_files_;
  bool filtered_by_search_ = false;
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* disk_settle_ = nullptr;
  QPointer<BigPreviewDialog> last_preview_;

  QLabel* status_ = nullptr;
  QPushButton* open_btn_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* count_ = nullptr;
  QList<QPushButton*> column_buttons_;
  ThumbnailLoader* loader_ = nullptr;
  PatternGridModel* model_ = nullptr;
  PatternCardDelegate* delegate_ = nullptr;
  PatternGridView* view_ = nullptr;
};

}  // namespace tramelo::app
