// "数据看板": four counters, the daily trend, the machine type distribution
// and the most compiled patterns of the compile activity log, for the last
// 30, 90 or 365 days. It only reads. It reloads when the period changes, on
// "🔄 刷新" and once right after construction, never on being shown.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tramelo::core {
struct DashboardStats;
}

namespace tramelo::app {

class MainWindow;
class TaskThread;
class TrendChart;

class DashboardPage : public QWidget {
  Q_OBJECT
 public:
  explicit DashboardPage(MainWindow* window, QWidget* parent = nullptr);
  ~DashboardPage() override;

  // Reads the log on a background thread and fills the page when done; the
  // page keeps its last figures meanwhile.
  void reload();
  void toast(const QString& text);

  // ---- parts, for the tests ----
  QComboBox* period_box() const { return period_; }
  QPushButton* refresh_button() const { return refresh_; }
  TrendChart* chart() const { return chart_; }
  QLabel* card_value(const QString& key) const { return values_.value(key); }
  QLabel* card_foot(const QString& key) const { return feet_.value(key); }
  QVBoxLayout* distribution_layout() const { return dist_layout_; }
  QGridLayout* ranking_grid() const { return rank_grid_; }
  int reload_count() const { return reloads_; }
  // How many readings were shown.
  int shown_count() const { return shown_; }
  // Whether a reading runs.
  bool reading() const { return !task_.isNull(); }

 private:
  QWidget* _build_card(const QString& key, const QString& label, const QString& value,
                       const char* colour);
  void _clear_below_title(QVBoxLayout* layout);
  void _read();
  void _show(const core::DashboardStats& stats, int days);

  MainWindow* window_;
  QComboBox* period_ = nullptr;
  QPushButton* refresh_ = nullptr;
  TrendChart* chart_ = nullptr;
  QHash<QString, QLabel*> values_;
  QHash<QString, QLabel*> feet_;
  QVBoxLayout* dist_layout_ = nullptr;
  QVBoxLayout* rank_layout_ = nullptr;
  QGridLayout* rank_grid_ = nullptr;
  int reloads_ = 0;
  int shown_ = 0;
  QPointer<TaskThread> task_;  // the reading under way
  bool reread_ = false;        // a reload was asked for during it
};

}  // namespace tramelo::app
