// The dashboard's line chart of daily successes (solid) and failures
// (dashed) over the chosen period.
//
//   chart->set_data(stats.trend_30d);   // copies and repaints
//
// What is drawn is computed by `plan` from the size and the data, so the
// layout can be checked without reading pixels.
#pragma once

#include <QPoint>
#include <QString>
#include <QVector>
#include <QWidget>
#include <vector>

#include "core/compile/activity_log.h"

namespace tramelo::app {

class TrendChart : public QWidget {
  Q_OBJECT
 public:
  static constexpr int LEFT = 44;
  static constexpr int RIGHT = 16;
  static constexpr int TOP = 14;
  static constexpr int BOTTOM = 22;

  struct Label {
    QString text;
    QPoint pos;
  };
  struct Plan {
    int width = 0;   // plot area
    int height = 0;
    int scale = 5;   // value at the top line
    QVector<int> grid_y;            // dashed lines, i = 1..3
    QVector<Label> axis_labels;     // 0..3, bottom up
    QVector<Label> date_labels;     // first, middle, last
    QVector<QPoint> success_points;
    QVector<QPoint> fail_points;
  };

  explicit TrendChart(QWidget* parent = nullptr);

  void set_data(const std::vector<core::TrendDay>& trend);
  const std::vector<core::TrendDay>& data() const { return trend_; }

  static Plan plan(int w, int h, const std::vector<core::TrendDay>& trend);
  // "2026-09-03" → "9/3"; other texts: the last 5 characters, "-" → "/".
  static QString short_date(const QString& date);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<core::TrendDay> trend_;
};

}  // namespace tramelo::app
