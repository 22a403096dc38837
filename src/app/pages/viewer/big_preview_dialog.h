// "大图预览": one pattern of a list at a time on a PatternCanvas, modeless.
// Left / Right step through the list with wrap-around; each picture is
// extracted in the background on the main window's shared task slot, which
// may cancel what runs there (a viewer folder scan then delivers nothing).
//
// The dialog keeps its own copy of the list it was opened with. A result that
// arrives after the user stepped on is dropped. Closing deletes the dialog.
#pragma once

#include <QDialog>
#include <vector>

#include "core/patterns/pattern_items.h"

class QLabel;

namespace tramelo::app {

class MainWindow;
class PatternCanvas;

class BigPreviewDialog : public QDialog {
  Q_OBJECT
 public:
  // `items` must not be empty; `index` is clamped into it.
  BigPreviewDialog(MainWindow* main_window, std::vector<core::PatternItem> items, int index,
                   QWidget* parent = nullptr);

  // Moves by `delta` (wrapping) and shows that item; emits `stepped`.
  void step(int delta);

  int current_index() const { return index_; }
  const std::vector<core::PatternItem>& items() const { return items_; }
  PatternCanvas* canvas() const { return canvas_; }
  QString info_text() const;

  // The picture of the current item arrived (or failed) for `path`; stale
  // results are dropped here. Public for the tests, which feed late results.
  void _on_loaded(const std::string& path, const QByteArray& png);
  void _on_load_failed(const std::string& path, const QString& error);

 signals:
  // After every step, with the new index: the viewer moves its selection.
  void stepped(int index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _show_current();
  bool _is_current(const std::string& path) const;
  void _show_menu(const QPoint& global_pos);

  MainWindow* window_;
  std::vector<core::PatternItem> items_;
  int index_ = 0;
  PatternCanvas* canvas_ = nullptr;
  QLabel* info_ = nullptr;
};

}  // namespace tramelo::app
