// The cloud page's items: `FolderCard` in the grid, `ListRow` in the list.
// Both toggle their selection on a left release, open a folder on a double
// click and ask for a menu on a right click.
#pragma once

#include <QFrame>

#include "app/pages/cloud/cloud_entries.h"

class QCheckBox;
class QLabel;

namespace tramelo::app {

class CloudItem : public QFrame {
  Q_OBJECT
 public:
  CloudItem(CloudEntry entry, QWidget* parent);
  const CloudEntry& entry() const { return entry_; }
  bool is_selected() const { return selected_; }
  virtual void set_selected(bool selected);

 signals:
  void open_requested(const QString& path);
  void menu_requested(const QPoint& global_pos);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  QCheckBox* make_check(QWidget* parent);

  CloudEntry entry_;
  bool selected_ = false;
  QCheckBox* check_ = nullptr;
};

class FolderCard : public CloudItem {
  Q_OBJECT
 public:
  FolderCard(CloudEntry entry, QWidget* parent = nullptr);
  void set_selected(bool selected) override;
  QString badge_text() const { return badge_; }
  QString detail_text() const;

 private:
  QString badge_;
  QLabel* detail_ = nullptr;
};

class ListRow : public CloudItem {
  Q_OBJECT
 public:
  ListRow(CloudEntry entry, int index, QWidget* parent = nullptr);
  void set_selected(bool selected) override;
  // The column header above the rows.
  static QWidget* header(QWidget* parent);

 private:
  QLabel* name_ = nullptr;
};

}  // namespace tramelo::app
