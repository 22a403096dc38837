/*
 * Turns the daily success and failure counts into pixel positions and paints them as two lines
 * over a labelled grid. The data comes in through set_data and is kept in trend_; each paint
 * passes it with the current widget size to plan, so a resize needs no extra bookkeeping. plan is
 * static and touches no widget state, and paintEvent only draws what it returns.
 */
#include "app/pages/dashboard/trend_chart.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/look/palette.h"

namespace tramelo::app {

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) { setMinimumHeight(170); }

// Keeps its own copy, so the caller's vector may go away afterwards. update() queues a paint event
// instead of painting at once.
void TrendChart::set_data(const std::vector<core::TrendDay>& trend) {
  trend_ = trend;
  update();
}

// Going through toInt drops leading zeros, "09" becoming 9. Three parts that are not both numbers
// keep their text, so "2026-ab-03" gives "ab/03".
QString TrendChart::short_date(const QString& date) {
  const QStringList parts = date.split('-');
  if (parts.size() == 3) {
    bool m_ok = false, d_ok = false;
    const int m = parts[1].toInt(&m_ok);
    const int d = parts[2].toInt(&d_ok);
    if (m_ok && d_ok) return QString("%1/%2").arg(m).arg(d);
    return parts[1] + "/" + parts[2];
  }
  return date.right(5).replace('-', '/');
}

// Widget coordinates grow downwards, so values are subtracted from bottom. A widget of 600 by 170
// gives a plot of 540 by 134 with bottom at 148.
TrendChart::Plan TrendChart::plan(int w, int h, const std::vector<core::TrendDay>& trend) {
  Plan p;
  // The floor of 20 keeps the plot area positive when the widget is smaller than its margins.
  p.width = std::max(20, w - (LEFT + RIGHT));
  p.height = std::max(20, h - (TOP + BOTTOM));
  const int bottom = TOP + p.height;

  // Starting at 1 keeps scale at 5 or more, so the divisions by it below are defined even when
  // each day is zero.
  int top_value = 1;
  for (const auto& d : trend) top_value = std::max(top_value, d.success + d.fail);
  // Rounds up to a multiple of 5: 12 gives 16 / 5 * 5 = 15, and 15 stays 15. Since the maximum is
  // taken over success plus fail, neither line rises above the plot.
  p.scale = (top_value + 4) / 5 * 5;

  // With a height of 134 and bottom at 148 the lines fall at 104, 59 and 14. The axis labels use
  // the same integer division, so a scale of 5 reads 0, 1, 3, 5.
  for (int i = 1; i <= 3; ++i) p.grid_y.push_back(bottom - (p.height * i) / 3);
  for (int i = 0; i <= 3; ++i)
    p.axis_labels.push_back({QString::number((p.scale * i) / 3),
                             QPoint(4, bottom - (p.height * i) / 3 + 4)});

  const int n = static_cast<int>(trend.size());
  // Without data the grid and the value axis are still planned; only dates and points stay empty.
  if (n == 0) return p;
  // Short series repeat an index: one day gives 0, 0, 0, whose labels coincide. max(1, n - 1)
  // avoids a division by zero there.
  for (int index : {0, n / 2, n - 1}) {
    const int x = LEFT + static_cast<int>(index * static_cast<double>(p.width) / std::max(1, n - 1));
    p.date_labels.push_back(
        {short_date(QString::fromStdString(trend[static_cast<std::size_t>(index)].date)),
         QPoint(x - 12, bottom + 14)});
  }
  for (int i = 0; i < n; ++i) {
    // The first day sits on the left edge and the last on the right one. With 30 days and a width
    // of 540, day 15 lands at 44 + 279 = 323.
    const int x = n == 1 ? LEFT : LEFT + static_cast<int>(i * static_cast<double>(p.width) / (n - 1));
    const auto& d = trend[static_cast<std::size_t>(i)];
    p.success_points.push_back(
        {x, bottom - static_cast<int>(d.success * static_cast<double>(p.height) / p.scale)});
    p.fail_points.push_back(
        {x, bottom - static_cast<int>(d.fail * static_cast<double>(p.height) / p.scale)});
  }
  return p;
}

void TrendChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Plan p = plan(width(), height(), trend_);
  const int bottom = TOP + p.height;

  painter.setPen(QPen(QColor(BORDER), 1));
  painter.drawLine(LEFT, bottom, LEFT + p.width, bottom);
  QPen dashed(QColor(BORDER), 0.8);
  dashed.setStyle(Qt::DashLine);
  painter.setPen(dashed);
  for (int y : p.grid_y) painter.drawLine(LEFT, y, LEFT + p.width, y);

  QFont font("Microsoft YaHei");
  font.setPointSize(7);
  painter.setFont(font);
  painter.setPen(QColor(TEXT_LIGHT));
  for (const auto& l : p.axis_labels) painter.drawText(l.pos, l.text);
  for (const auto& l : p.date_labels) painter.drawText(l.pos, l.text);

  auto draw_line = [&](const QVector<QPoint>& points, const QPen& pen) {
    // A single day has no segment to draw, so it shows its date but no line.
    if (points.size() < 2) return;
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(points.data(), static_cast<int>(points.size()));
  };
  draw_line(p.success_points, QPen(QColor(BRAND), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Drawn second, so failures stay visible where both lines overlap.
  draw_line(p.fail_points, QPen(QColor(ACCENT), 1.5, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
}

}  // namespace tramelo::app
