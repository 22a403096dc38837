/*
 * Reads compile statistics for a chosen period and shows them as counter cards, a trend chart, a
 * machine distribution and a ranking. The constructor builds the fixed frame with placeholders and
 * queues the first reload. From then on, the period box and the refresh button lead through
 * reload() to a background reading, whose result _show() draws. task_ and reread_ keep this to one
 * reading at a time, and requests made meanwhile are merged into one more. The lower panels are
 * rebuilt on every result, while the cards and the chart are updated in place.
 */
#include "app/pages/dashboard/dashboard_page.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "app/look/palette.h"
#include "app/look/widgets.h"
#include "app/pages/dashboard/trend_chart.h"
#include "app/pages/workbench/elided_label.h"
#include "app/shell/main_window.h"
#include "app/tasks/task_slot.h"
#include "core/compile/activity_log.h"

namespace tramelo::app {

namespace {

QLabel* styled_label(const QString& text, const QString& css, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(css);
  return label;
}

QString one_decimal(double v) { return QString::number(v, 'f', 1); }

// Halves go to the even neighbour, as the percentages are rounded.
int round_half_even(double v) { return static_cast<int>(std::nearbyint(v)); }

// Empties a layout at any depth. takeAt hands each item to the caller, so it has to be freed here;
// widgets go through deleteLater, which waits for the event loop.
void clear_layout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    if (QLayout* child = item->layout()) {
      clear_layout(child);
      child->deleteLater();
    }
    if (!item->layout()) delete item;  // a child layout is its own item
  }
}

}  // namespace

DashboardPage::DashboardPage(MainWindow* window, QWidget* parent)
    : QWidget(parent), window_(window) {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(20, 16, 20, 16);
  root->setSpacing(12);

  // Header: titles left, period and refresh right.
  auto* header = new QHBoxLayout();
  auto* titles = new QVBoxLayout();
  titles->setSpacing(2);
  auto* title = new QLabel("数据看板", this);
  title->setObjectName("PageTitle");
  auto* subtitle = new QLabel("生产统计 · 效率分析 · 花型复用率", this);
  subtitle->setObjectName("PageSubtitle");
  titles->addWidget(title);
  titles->addWidget(subtitle);
  header->addLayout(titles);
  header->addStretch();
  period_ = new QComboBox(this);
  // The order must match PERIODS in _read, which is indexed by the position in this box.
  period_->addItems({"近 30 天", "近 90 天", "近 1 年"});
  period_->setFixedHeight(30);
  header->addWidget(period_);
  refresh_ = ghost_btn("🔄 刷新", 32, 0, this);
  header->addWidget(refresh_);
  root->addLayout(header);

  // Counter cards, equal widths.
  auto* cards = new QHBoxLayout();
  cards->setSpacing(10);
  // The keys are the ones _show uses to find the labels, so a key changed here has to change there
  // as well.
  cards->addWidget(_build_card("total", "编译总数", "—", BRAND), 1);
  cards->addWidget(_build_card("success", "成功次数", "—", SUCCESS), 1);
  cards->addWidget(_build_card("rate", "成功率", "—", SUCCESS), 1);
  cards->addWidget(_build_card("avg", "平均耗时", "—s", ACCENT), 1);
  root->addLayout(cards);

  // Trend and distribution side by side.
  auto* charts = new QHBoxLayout();
  charts->setSpacing(10);
  QVBoxLayout* trend_layout = nullptr;
  QFrame* trend = titled_panel(this, 4, &trend_layout, "📈 近 N 天编译趋势");
  chart_ = new TrendChart(trend);
  chart_->setMinimumHeight(180);
  trend_layout->addWidget(chart_);
  auto* legend = new QHBoxLayout();
  legend->setSpacing(16);
  for (const auto& [caption, colour] :
       {std::pair<QString, const char*>{"编译成功", BRAND}, {"编译失败/超时", ACCENT}}) {
    auto* entry = new QHBoxLayout();
    entry->setSpacing(4);
    auto* bar = new QFrame(trend);
    bar->setFixedSize(12, 3);
    bar->setStyleSheet(QString("background: %1; border-radius: 2px;").arg(colour));
    entry->addWidget(bar);
    entry->addWidget(
        styled_label(caption, QString("font-size: 11px; color: %1;").arg(TEXT_MUTED), trend));
    legend->addLayout(entry);
  }
  legend->addStretch();
  trend_layout->addLayout(legend);
  charts->addWidget(trend, 2);
  // The panel hands out its inner layout, which _show refills; the same holds for the ranking
  // panel below.
  charts->addWidget(titled_panel(this, 10, &dist_layout_, "🏭 机型分布"), 1);
  root->addLayout(charts);

  root->addWidget(titled_panel(this, 8, &rank_layout_, "🏆 花型使用排行 TOP 5"));
  root->addStretch();

  // Connected after the box is filled, because adding the first items changes the current index
  // and would already trigger a reload.
  connect(period_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { reload(); });
  connect(refresh_, &QPushButton::clicked, this, &DashboardPage::reload);
  // Filled as soon as the event loop runs, not while the window is built.
  QTimer::singleShot(0, this, &DashboardPage::reload);
}

// Registers the value and foot labels under key, so later readings only change their texts. The
// colour applies to the foot line alone.
QWidget* DashboardPage::_build_card(const QString& key, const QString& label,
                                    const QString& value, const char* colour) {
  auto* card = new QFrame(this);
  card->setObjectName("StatCard");
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(16, 14, 16, 14);
  l->setSpacing(2);
  auto* name = new QLabel(label, card);
  name->setObjectName("StatLabel");
  auto* v = new QLabel(value, card);
  v->setObjectName("StatValue");
  auto* foot = styled_label("暂无数据", QString("font-size: 11px; color: %1;").arg(colour), card);
  l->addWidget(name);
  l->addWidget(v);
  l->addWidget(foot);
  values_.insert(key, v);
  feet_.insert(key, foot);
  return card;
}

void DashboardPage::toast(const QString& text) {
  if (window_) window_->toast(text);
}

void DashboardPage::_clear_below_title(QVBoxLayout* layout) {
  // The title stays; widgets, nested layouts and spacers below it go.
  while (layout->count() > 1) {
    // Index 1 each time, as the remaining items move up after a removal. A nested layout is its
    // own item and is freed by its deleteLater, so only the other items are deleted directly.
    QLayoutItem* item = layout->takeAt(1);
    if (QWidget* w = item->widget()) w->deleteLater();
    if (QLayout* child = item->layout()) {
      clear_layout(child);
      child->deleteLater();
    } else {
      delete item;
    }
  }
}

DashboardPage::~DashboardPage() {
  // The reading uses the application folder; it is told to stop (it does so
  // within a chunk of the log) and the page goes once it has. A quit
  // therefore never waits for a long log to be read to its end.
  if (task_) {
    task_->cancel();
    task_->wait();
  }
}

// reloads_ counts requests, and shown_ counts results that were drawn. One reload followed by two
// more during the reading gives reloads_ 3 but shown_ 1, since the two are merged and the first
// result is dropped.
void DashboardPage::reload() {
  ++reloads_;
  _read();
}

void DashboardPage::_read() {
  // One reading at a time: a reload asked for while one runs reads again
  // once it ends, and only that last reading is shown.
  if (task_) {
    // A flag rather than a counter: however many requests arrive, one further reading serves them,
    // and it takes the period selected when it starts.
    reread_ = true;
    return;
  }
  static constexpr int PERIODS[] = {30, 90, 365};
  // The clamp also covers -1, the index of a box without a selection, which gives 30 days.
  const int days = PERIODS[std::clamp(period_->currentIndex(), 0, 2)];
  // A long log takes a while to read: never on the window's thread.
  auto done = [this, days](const std::optional<core::DashboardStats>& stats) {
    // Must come before the _read() call below, which would otherwise find a task still set and
    // only raise the flag again.
    task_ = nullptr;
    if (reread_) {
      reread_ = false;
      _read();
      return;
    }
    // An empty optional leaves the figures on screen as they are.
    if (stats) _show(*stats, days);
  };
  TaskHandlers<std::optional<core::DashboardStats>> h;
  h.on_done = done;
  // A log that cannot be read shows as empty.
  h.on_fail = [done](const QString&) { done(core::DashboardStats{}); };
  // The reading takes the task's delegate, so the page can stop it.
  task_ = start_detached_task(
      this, [days](TaskThread& t) { return core::get_dashboard_stats(days, t.progress()); },
      std::move(h), QThread::LowPriority);
}

// Writes one result into the widgets: the cards and chart get new values, and the distribution and
// ranking are cleared below their titles and built again. Empty lists show a hint instead of rows.
void DashboardPage::_show(const core::DashboardStats& s, int days) {
  ++shown_;
  values_["total"]->setText(QString::number(s.total_pds));
  feet_["total"]->setText(QString("近 %1 天").arg(days));
  values_["success"]->setText(QString::number(s.success));
  feet_["success"]->setText(QString("失败 %1").arg(s.fail));
  values_["rate"]->setText(one_decimal(s.success_rate) + "%");
  feet_["rate"]->setText("总成功率");
  values_["avg"]->setText(one_decimal(s.avg_seconds) + "s");
  feet_["avg"]->setText(QString("样本大小 %1 次").arg(s.success));

  chart_->set_data(s.trend_30d);

  // Distribution.
  _clear_below_title(dist_layout_);
  if (s.machine_distribution.empty()) {
    auto* empty = styled_label("尚无编译记录，第一次编译后自动填充",
                               QString("font-size: 12px; color: %1; padding: 16px 0;").arg(TEXT_LIGHT));
    empty->setAlignment(Qt::AlignCenter);
    dist_layout_->addWidget(empty);
  } else {
    // Colours repeat after six rows: the seventh machine type has i = 6 and gets BRAND again.
    static const char* const CYCLE[] = {BRAND, ACCENT, SUCCESS, WARNING, DANGER, TEXT_MUTED};
    int total = 0;
    for (const auto& m : s.machine_distribution) total += m.count;
    // Avoids a division by zero when every count is 0; each row then shows 0%.
    if (total == 0) total = 1;
    int i = 0;
    for (const auto& m : s.machine_distribution) {
      // One of 8 compiles is 12.5, which rounds to the even 12. Each row is rounded on its own, so
      // the sum may miss 100: three equal types show 33% each.
      const int percent = round_half_even(m.count * 100.0 / total);
      auto* row = new QHBoxLayout();
      row->setSpacing(8);
      auto* type = styled_label(m.type.empty() ? QString("未知") : QString::fromStdString(m.type),
                                QString("font-size: 12px; color: %1;").arg(TEXT));
      type->setFixedWidth(80);
      auto* bar = new QProgressBar();
      bar->setFixedHeight(18);
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      // At least 1, so a very small share still shows a trace of colour. One of 500 draws a bar of
      // 1 while its text says 0%.
      bar->setValue(std::max(1, percent));
      bar->setStyleSheet(QString("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                 "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                             .arg(SURFACE_DARK, CYCLE[i % 6]));
      auto* count = styled_label(QString("%1 (%2%)").arg(m.count).arg(percent),
                                 QString("font-size: 11px; color: %1;").arg(TEXT_MUTED));
      count->setFixedWidth(70);
      row->addWidget(type);
      row->addWidget(bar, 1);
      row->addWidget(count);
      // The row's widgets were created without a parent; adding the row to the panel's layout
      // gives them one.
      dist_layout_->addLayout(row);
      ++i;
    }
  }
  // This spacer is taken out again by _clear_below_title before the next fill.
  dist_layout_->addStretch();

  // Ranking.
  _clear_below_title(rank_layout_);
  // A new grid each time: the clearing above has scheduled the old one for deletion, so the member
  // must stop pointing to it.
  rank_grid_ = new QGridLayout();
  rank_grid_->setSpacing(8);
  // The name column takes the spare width, while the other three only have a minimum.
  rank_grid_->setColumnStretch(0, 1);
  rank_grid_->setColumnMinimumWidth(1, 60);
  rank_grid_->setColumnMinimumWidth(2, 80);
  rank_grid_->setColumnMinimumWidth(3, 80);
  const QString head_css = QString("font-size: 11px; font-weight: 600; color: %1;").arg(TEXT_MUTED);
  int col = 0;
  for (const char* h : {"花型名称", "最近使用", "编译次数", "使用等级"})
    rank_grid_->addWidget(styled_label(h, head_css), 0, col++);
  if (s.top_patterns.empty()) {
    auto* empty = styled_label("尚无数据", QString("font-size: 12px; color: %1;").arg(TEXT_LIGHT));
    empty->setAlignment(Qt::AlignCenter);
    // Row 1 is the first below the headings, and the hint spans all four columns.
    rank_grid_->addWidget(empty, 1, 0, 1, 4);
  } else {
    int top = 0;
    for (const auto& p : s.top_patterns) top = std::max(top, p.count);
    // With no uses at all, the divisor becomes 1 and every ratio 0, the low level.
    if (top == 0) top = 1;
    int r = 1;
    for (const auto& p : s.top_patterns) {
      const double ratio = static_cast<double>(p.count) / top;
      // The level is relative to the most used pattern in the list. With a top count of 20, 15
      // uses give 0.75 and "高", 8 give 0.4 and "中", and 6 give 0.3 and "低".
      const auto [level, kind] = ratio >= 0.75   ? std::pair<QString, QString>{"高", "ok"}
                                 : ratio >= 0.35 ? std::pair<QString, QString>{"中", "wait"}
                                                 : std::pair<QString, QString>{"低", "brand"};
      // A long name is cut with "…" (whole in its tooltip) rather than
      // widening the page past the window.
      rank_grid_->addWidget(new ElidedLabel(QString::fromStdString(p.name)), r, 0);
      rank_grid_->addWidget(
          new QLabel(p.last_use_date.empty() ? QString("—") : QString::fromStdString(p.last_use_date)),
          r, 1);
      rank_grid_->addWidget(new QLabel(QString("%1 次").arg(p.count)), r, 2);
      rank_grid_->addWidget(tag_label(level, kind), r, 3, Qt::AlignLeft);
      ++r;
    }
  }
  // Attached once filled, which also gives the cells made without a parent their owner.
  rank_layout_->addLayout(rank_grid_);
  rank_layout_->addStretch();
}

}  // namespace tramelo::app
