/*
 * Checks the dashboard inside a real main window by writing an activity log and comparing the
 * cards, trend chart, type distribution and ranking with it. The log has to be written before the
 * window is built, or be followed by a refresh, because the page reads it only at the start and on
 * request. Reading runs on a background task, so tests wait on shown_count(), which rises when a
 * result is displayed, while reload_count() rises as soon as a reading is requested. Chart
 * geometry is checked through TrendChart::plan(), without painting.
 */
#include "app/pages/dashboard/dashboard_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include "app/pages/dashboard/trend_chart.h"
#include "app/pages/workbench/elided_label.h"
#include "app/tasks/task_thread.h"
#include "app/shell/main_window.h"
#include "app_test.h"
#include "core/compile/activity_log.h"
#include "platform/text.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"

using namespace tramelo::app;
namespace core = tramelo::core;

namespace {

// Every label text under a layout, in order (nested layouts included).
QStringList texts(QLayout* layout) {
  // Goes down through nested layouts only: a label inside a child widget with its own layout is
  // not found. Items without a widget give a null pointer, which qobject_cast passes on as null.
  QStringList out;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (auto* label = qobject_cast<QLabel*>(item->widget())) out << label->text();
    if (item->layout()) out << texts(item->layout());
  }
  return out;
}

// Writes records at "now" with the given pattern names and machine types.
void write_activity(const std::vector<std::pair<std::string, std::string>>& records) {
  // Taken from the simulated clock, the one the page runs on, so the records fall on its "today"
  // and in the periods tested here.
  const double now = tramelo::platform::current().clock().wall_now();
  std::string text;
  for (const auto& [name, type] : records) {
    core::ActivityRecord r;
    r.ts = now;
    r.date = core::local_date(now);
    r.status = "success";
    r.pds_name = name;
    r.machine_type = type;
    // The log holds one JSON object per line.
    text += r.to_json().dump() + "\n";
  }
  tramelo::test::write_text(tramelo::platform::u8path(core::activity_log_path()), text);
}

}  // namespace

class DashboardTest : public QObject {
  Q_OBJECT
  std::unique_ptr<tramelo::test::SimEnv> env_;
  std::unique_ptr<MainWindow> window_;

  // Needs window_, which init() leaves unset: tests build it themselves once the log is in place.
  DashboardPage* page() { return qobject_cast<DashboardPage*>(window_->page("dashboard")); }

 private slots:
  void init() {
    env_ = std::make_unique<tramelo::test::SimEnv>(false);
  }
  void cleanup() {
    window_.reset();
    env_.reset();
  }

  void without_a_log_shows_zeros_and_empty_texts() {
    window_ = std::make_unique<MainWindow>();
    DashboardPage* p = page();
    QVERIFY(p);
    QCOMPARE(p->card_value("total")->text(), QString("—"));  // before the event loop runs
    QTRY_COMPARE(p->shown_count(), 1);
    QCOMPARE(p->reload_count(), 1);
    QCOMPARE(p->card_value("total")->text(), QString("0"));
    QCOMPARE(p->card_value("success")->text(), QString("0"));
    QCOMPARE(p->card_value("rate")->text(), QString("0.0%"));
    QCOMPARE(p->card_value("avg")->text(), QString("0.0s"));
    QCOMPARE(p->card_foot("total")->text(), QString("近 30 天"));
    QCOMPARE(p->card_foot("success")->text(), QString("失败 0"));
    QCOMPARE(p->card_foot("avg")->text(), QString("样本大小 0 次"));

    // Days without records still get a point, so an empty log gives 30 zeros and not an empty
    // chart.
    QCOMPARE(p->chart()->data().size(), std::size_t(30));
    const auto plan = TrendChart::plan(600, 180, p->chart()->data());
    // With nothing to show the scale stays at 5 and not 0. The inner labels fit thirds of it cut
    // to whole numbers: 1.67 gives 1 and 3.33 gives 3.
    QCOMPARE(plan.scale, 5);
    QStringList axis;
    for (const auto& l : plan.axis_labels) axis << l.text;
    QCOMPARE(axis, QStringList({"0", "1", "3", "5"}));
    // y grows downwards, so TOP plus the height is the base line, where zero belongs.
    for (const auto& pt : plan.success_points) QCOMPARE(pt.y(), TrendChart::TOP + plan.height);

    QVERIFY(texts(p->distribution_layout()).contains("尚无编译记录，第一次编译后自动填充"));
    QVERIFY(texts(p->ranking_grid()).contains("尚无数据"));
  }

  void year_distribution_and_ranking() {
    // Names 8, 6, 3, 2, 1 times; types 14, 4, 2 times (70 %, 20 %, 10 %).
    std::vector<std::pair<std::string, std::string>> records;
    const std::pair<const char*, int> names[] = {{"A.pds", 8}, {"B.pds", 6}, {"C.pds", 3},
                                                 {"D.pds", 2}, {"E.pds", 1}};
    for (const auto& [name, n] : names)
      for (int i = 0; i < n; ++i) records.emplace_back(name, "");
    // The names add up to 20 records. Types go by position: 0 to 13 are H2-2, 14 to 17 are H3, and
    // the last two have none and are listed as "未知". So 14 / 20 is 70 %, 4 / 20 is 20 % and 2 / 20
    // is 10 %.
    for (std::size_t i = 0; i < records.size(); ++i)
      records[i].second = i < 14 ? "H2-2" : i < 18 ? "H3" : "";
    write_activity(records);

    window_ = std::make_unique<MainWindow>();
    DashboardPage* p = page();
    QTRY_COMPARE(p->shown_count(), 1);
    p->period_box()->setCurrentIndex(2);
    // The request is counted at once, but its result is displayed only after the wait on the next
    // line.
    QCOMPARE(p->reload_count(), 2);
    QTRY_COMPARE(p->shown_count(), 2);
    QCOMPARE(p->card_foot("total")->text(), QString("近 365 天"));

    const auto plan = TrendChart::plan(600, 180, p->chart()->data());
    QCOMPARE(plan.success_points.size(), 365);
    QCOMPARE(plan.date_labels.size(), 3);
    // The 20 records share one day, so the highest day sets the scale and today's point reaches
    // the top edge.
    QCOMPARE(plan.scale, 20);
    QCOMPARE(plan.success_points.last().y(), TrendChart::TOP);  // the 20 of today
    QCOMPARE(plan.date_labels.first().pos.x(), TrendChart::LEFT - 12);

    const QStringList dist = texts(p->distribution_layout());
    QVERIFY2(dist.contains("14 (70%)") && dist.contains("4 (20%)") && dist.contains("2 (10%)") &&
                 dist.contains("未知"),
             qPrintable(dist.join(",")));

    QStringList levels;
    QGridLayout* grid = p->ranking_grid();
    // Row 0 holds no ranked pattern, so the loop starts at 1. Counts of 8 and 6 are tagged high, 3
    // medium, 2 and 1 low.
    for (int r = 1; r < grid->rowCount(); ++r)
      if (auto* tag = qobject_cast<QLabel*>(grid->itemAtPosition(r, 3)->widget())) levels << tag->text();
    QCOMPARE(levels, QStringList({"高", "高", "中", "低", "低"}));
    QCOMPARE(qobject_cast<QLabel*>(grid->itemAtPosition(1, 2)->widget())->text(), QString("8 次"));
  }

  void reloads_only_on_period_refresh_and_start() {
    window_ = std::make_unique<MainWindow>();
    DashboardPage* p = page();
    QTRY_COMPARE(p->shown_count(), 1);
    window_->switch_page("dashboard");
    window_->switch_page("workbench");
    window_->switch_page("dashboard");
    QTest::qWait(20);
    QCOMPARE(p->reload_count(), 1);
    // Written after the first reading, so the total can only become 1 if the refresh button really
    // reads the file again.
    write_activity({{"A.pds", "H2"}});
    QTest::mouseClick(p->refresh_button(), Qt::LeftButton);
    QCOMPARE(p->reload_count(), 2);
    QTRY_COMPARE(p->card_value("total")->text(), QString("1"));
  }

  void reading_is_off_the_window_thread_and_the_last_request_wins() {
    write_activity({{"A.pds", "H2"}, {"B.pds", "H2"}});
    window_ = std::make_unique<MainWindow>();
    DashboardPage* p = page();
    QTRY_COMPARE(p->shown_count(), 1);
    // Three requests in a row, the last for a year: the page ends on that one.
    p->period_box()->setCurrentIndex(1);
    QCOMPARE(p->card_foot("total")->text(), QString("近 30 天"));  // not read on the spot
    p->refresh_button()->click();
    p->period_box()->setCurrentIndex(2);
    QTRY_COMPARE(p->card_foot("total")->text(), QString("近 365 天"));
    // Leaves time for a late answer to one of the earlier requests, which must not replace the
    // year already shown.
    QTest::qWait(50);
    QCOMPARE(p->card_foot("total")->text(), QString("近 365 天"));
    QCOMPARE(p->card_value("total")->text(), QString("2"));
  }

  // Quitting while a long log is read ends the reading: the window (and with
  // it the program) goes within a second, where reading this log to its end
  // takes many.
  void quitting_stops_a_long_reading() {
    const double now = tramelo::platform::current().clock().wall_now();
    core::ActivityRecord r;
    r.ts = now;
    r.date = core::local_date(now);
    r.status = "success";
    r.pds_name = "花型.pds";
    r.pds_path = "D:\\花型\\" + std::string(2000, 'x') + "\\花型.pds";
    r.machine_type = "H2";
    const std::string line = r.to_json().dump() + "\n";
    std::string text;
    // A line is over 2000 bytes because of its path, so fewer than 52,429 lines fill the 100 MiB.
    text.reserve(100u << 20);
    while (text.size() < (100u << 20)) text += line;
    tramelo::test::write_text(tramelo::platform::u8path(core::activity_log_path()), text);
    text = {};

    window_ = std::make_unique<MainWindow>();
    DashboardPage* p = page();
    // Quitting must hit a reading in progress; the count of 0 checked after it shows that the
    // result had not been displayed by then.
    QTRY_VERIFY(p->reading());
    QTest::qWait(50);
    QElapsedTimer quit;
    quit.start();
    window_->quit_from_tray();
    QCOMPARE(p->shown_count(), 0);
    window_.reset();
    QVERIFY2(quit.elapsed() < 1000, qPrintable(QString::number(quit.elapsed())));
    // The window may go before the worker has stopped, so the task itself gets a further second to
    // end.
    QTRY_COMPARE_WITH_TIMEOUT(TaskThread::running_count(), 0, 1000);
  }

  // A long pattern name in the ranking is cut with "…" (whole in its
  // tooltip) and never widens the page past the window.
  void long_names_never_widen_the_page() {
    const std::string long_name = std::string(3, 'A') + std::string(70, 'W') + "花型名称很长很长很长.pds";
    write_activity({{long_name, std::string(40, 'M')}, {"b.pds", "H2"}});
    window_ = std::make_unique<MainWindow>();
    window_->switch_page("dashboard");
    window_->show();
    DashboardPage* p = page();
    QTRY_COMPARE(p->shown_count(), 1);
    // A scroll area puts its content inside a viewport widget, so the area is two parents up.
    auto* area = qobject_cast<QScrollArea*>(p->parentWidget()->parentWidget());
    QVERIFY(area);
    for (const QSize size : {QSize(1180, 740), QSize(MainWindow::MIN_WIDTH, MainWindow::MIN_HEIGHT)}) {
      window_->resize(size);
      // A maximum of 0 means the content is no wider than the viewport. The layout settles through
      // events, hence the retry.
      QTRY_COMPARE(area->horizontalScrollBar()->maximum(), 0);
      auto* name = qobject_cast<ElidedLabel*>(p->ranking_grid()->itemAtPosition(1, 0)->widget());
      QVERIFY(name);
      QCOMPARE(name->full_text(), QString::fromStdString(long_name));
      QCOMPARE(name->toolTip(), QString::fromStdString(long_name));
      QTRY_VERIFY(name->is_elided());
      QVERIFY(name->text().endsWith(QChar(0x2026)));
      const QWidget* avg = p->card_value("avg");
      // Maps the right edge into the viewport, which also catches a card that is cut off while the
      // scroll bar has no range.
      QVERIFY(avg->mapTo(area->viewport(), QPoint(avg->width(), 0)).x() <= area->viewport()->width());
      QVERIFY(p->refresh_button()->mapTo(area->viewport(), QPoint(p->refresh_button()->width(), 0)).x() <=
              area->viewport()->width());
    }
  }

  void short_dates() {
    QCOMPARE(TrendChart::short_date("2026-09-03"), QString("9/3"));
    QCOMPARE(TrendChart::short_date("2026-12-25"), QString("12/25"));
    // The last five characters are used: "09-03" becomes 9/3, while "60903" has no dash and stays
    // as it is.
    QCOMPARE(TrendChart::short_date("20260903"), QString("60903"));
  }
};

static tramelo::test::RegisterAppTest<DashboardTest> reg;
#include "dashboard_test.moc"
