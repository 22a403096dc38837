// "设置": the sheet title and contact, the segment number of each knitting
// stage and the piece rules, read once when the page is built and saved on
// "保存设置"; below them the client update check and the CAD install panel.
#pragma once

#include <QHash>
#include <QString>
#include <QVector>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QScrollArea;

namespace tramelo::app {

class MainWindow;

class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPage(MainWindow* window, QWidget* parent = nullptr);

  void restore_defaults();
  void save();
  void toast(const QString& text);

  // ---- parts, for the tests ----
  QLineEdit* title_edit() const { return title_; }
  QLineEdit* wechat_edit() const { return wechat_; }
  QLineEdit* stage_edit(const QString& stage) const { return stages_.value(stage); }
  QLineEdit* rule_code_edit(int row) const { return rule_codes_.value(row); }
  QLineEdit* rule_count_edit(int row) const { return rule_counts_.value(row); }
  QPushButton* restore_button() const { return restore_; }
  QPushButton* save_button() const { return save_; }
  QPushButton* update_button() const { return update_; }
  QPushButton* install_button() const { return install_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  MainWindow* window_;
  QScrollArea* scroll_ = nullptr;
  bool shown_once_ = false;
  QLineEdit* title_ = nullptr;
  QLineEdit* wechat_ = nullptr;
  QHash<QString, QLineEdit*> stages_;
  QStringList stage_order_;
  QVector<QLineEdit*> rule_codes_;
  QVector<QLineEdit*> rule_counts_;
  QPushButton* restore_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* update_ = nullptr;
  QPushButton* install_ = nullptr;
};

}  // namespace tramelo::app
