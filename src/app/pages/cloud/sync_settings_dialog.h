// The modal editor of the sync settings: sync folder, storage mode,
// frequency and notifications. Saving stores them, tells the cloud page and
// shows "同步设置已保存".
#pragma once

#include <QDialog>
#include <QPoint>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QListWidget;
class QRadioButton;

namespace tramelo::app {

class CloudSyncPage;
class MainWindow;

class SyncSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // Frequency texts and their "freq" values, in the drop-down's order.
  static const QList<QPair<QString, int>>& frequencies();

  SyncSettingsDialog(MainWindow* window, CloudSyncPage* page);

  void save();
  QListWidget* folder_list() const { return folder_; }
  QComboBox* frequency_box() const { return freq_; }
  QRadioButton* upload_only_button() const { return cloud_only_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  MainWindow* window_;
  CloudSyncPage* page_;
  QListWidget* folder_ = nullptr;
  QRadioButton* two_way_ = nullptr;
  QRadioButton* cloud_only_ = nullptr;
  QComboBox* freq_ = nullptr;
  QCheckBox* notify_done_ = nullptr;
  QCheckBox* notify_err_ = nullptr;
  QPoint drag_;
  bool dragging_ = false;
};

}  // namespace tramelo::app
