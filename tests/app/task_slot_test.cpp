#include "app/tasks/task_slot.h"

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <memory>
#include <stdexcept>

#include "app_test.h"
#include "core/config/app_config.h"
#include "platform/text.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"

using namespace tramelo::app;

namespace {

// Runs until cancelled (or until `limit_ms`), polling the flag.
void spin_until_cancelled(TaskThread& t, int limit_ms = 10000) {
  for (int i = 0; i < limit_ms / 5 && !t.is_cancelled(); ++i) QThread::msleep(5);
}

std::string diagnostic_log() {
  return tramelo::test::read_text(tramelo::platform::u8path(tramelo::core::_log_path()));
}

}  // namespace

class TaskSlotTest : public QObject {
  Q_OBJECT
  std::unique_ptr<tramelo::test::SimEnv> env_;
  QObject owner_;
  QStringList toasts_;
  SharedTaskSlot* make_shared_slot() {
    return new SharedTaskSlot(&owner_, [this](const QString& t) { toasts_ << t; });
  }

 private slots:
  void init() {
    env_ = std::make_unique<tramelo::test::SimEnv>(false);
    toasts_.clear();
  }
  void cleanup() { env_.reset(); }

  // A replaced task's reports, already on their way, never reach the handlers.
  void replaced_task_reports_are_dropped() {
    auto* slot = make_shared_slot();
    QStringList seen;
    TaskHandlers<QString> h;
    h.on_progress = [&](const QString& t) { seen << "progress:" + t; };
    h.on_done = [&](const QString& r) { seen << "ok:" + r; };
    TaskThread* first = slot->start(
        [](TaskThread& t) {
          t.emit_progress(QString("old"));
          spin_until_cancelled(t);
          return QString("old result");
        },
        h);
    QVERIFY(first);
    QTRY_VERIFY(first->isRunning());
    QThread::msleep(50);  // "old" is queued, not yet delivered
    TaskThread* second = slot->start([](TaskThread&) { return QString("new"); }, h);
    QVERIFY(second);
    QTRY_COMPARE(seen, QStringList({"ok:new"}));
    QTRY_VERIFY(!slot->current());
  }

  // Cancelled after its function returned but before the result was handled:
  // the handler never runs and the slot is still freed.
  void cancel_after_return_reports_nothing_and_frees_the_slot() {
    auto* slot = make_shared_slot();
    QSignalSpy released(slot, &TaskSlot::released);
    bool called = false;
    TaskHandlers<int> h;
    h.on_done = [&](int) { called = true; };
    TaskThread* task = slot->start([](TaskThread&) { return 42; }, h);
    QVERIFY(task->wait(5000));  // finished_ok is queued now
    task->cancel();
    QTRY_COMPARE(released.count(), 1);
    QVERIFY(!called);
    QVERIFY(!slot->current());
  }

  // A task may hand over a partial result although it was cancelled.
  void marked_result_is_delivered_after_cancel() {
    auto* slot = make_shared_slot();
    QString got;
    QStringList progress;
    TaskHandlers<QString> h;
    h.on_done = [&](const QString& r) { got = r; };
    h.on_progress = [&](const QString& p) { progress << p; };
    TaskThread* task = slot->start(
        [](TaskThread& t) {
          spin_until_cancelled(t);
          t.emit_progress(QString("after cancel"));
          t.deliver_result_when_cancelled();
          return QString("3 files done");
        },
        h);
    QTRY_VERIFY(task->isRunning());
    task->cancel();
    QTRY_COMPARE(got, QString("3 files done"));
    QVERIFY(progress.isEmpty());
  }

  // The task's progress delegate reaches the handlers in order, a cancel
  // reaches the work through it, and the function's result arrives as it
  // is: a value that cannot be copied moves through.
  void delegate_reports_and_typed_result_arrive() {
    PageTaskSlot slot(&owner_, {});
    QStringList seen;
    std::unique_ptr<std::string> got;
    TaskHandlers<std::unique_ptr<std::string>> h;
    h.on_progress = [&](const QString& s) { seen << "status:" + s; };
    h.on_item = [&](qint64 i, qint64 n) { seen << QString("item:%1/%2").arg(i).arg(n); };
    h.on_fraction = [&](double f) { seen << QString("fraction:%1").arg(f); };
    h.on_done = [&](std::unique_ptr<std::string> r) { got = std::move(r); };
    QVERIFY(slot.start(
        [](TaskThread& t) {
          const tramelo::core::Progress& p = t.progress();
          p.status("扫描中");
          p.item(1, 4);
          p.fraction(1.5);
          return std::make_unique<std::string>(p.cancelled() ? "cancelled" : "done");
        },
        std::move(h)));
    QTRY_VERIFY(got);
    QCOMPARE(*got, std::string("done"));
    QCOMPARE(seen, QStringList({"status:扫描中", "item:1/4", "fraction:1"}));

    std::atomic<bool> saw_cancel{false};
    TaskThread* task = slot.start([&](TaskThread& t) {
      while (!t.progress().cancelled()) QThread::msleep(5);
      saw_cancel = true;
    });
    QTRY_VERIFY(task->isRunning());
    QVERIFY(slot.stop());
    QVERIFY(saw_cancel);
  }

  void refusals_show_their_toasts_data() {
    QTest::addColumn<bool>("page");
    QTest::addColumn<bool>("allow_cancel");
    QTest::addColumn<QString>("busy");
    QTest::addColumn<QString>("expected");
    QTest::newRow("shared busy") << false << false << ""
                                 << "有任务正在进行中，请稍候";
    QTest::newRow("shared busy text") << false << false << "正在同步…"
                                      << "正在同步…";
    QTest::newRow("page busy") << true << false << ""
                               << "有任务正在进行中，请稍候";
    QTest::newRow("page finishing") << true << true << ""
                                    << "有任务正在收尾，请稍候";
    QTest::newRow("shared finishing") << false << true << ""
                                      << "有任务正在收尾，请稍候";
  }
  void refusals_show_their_toasts() {
    QFETCH(bool, page);
    QFETCH(bool, allow_cancel);
    QFETCH(QString, busy);
    QFETCH(QString, expected);
    std::atomic<bool> release{false};
    // Ignores the cancel until released: the slot cannot be freed in time.
    auto stubborn = [&release](TaskThread&) {
      while (!release) QThread::msleep(5);
    };
    auto toast = [this](const QString& t) { toasts_ << t; };
    PageTaskSlot page_slot(&owner_, toast);
    SharedTaskSlot shared_slot(&owner_, toast);
    TaskThread* running = page ? page_slot.start(stubborn, {}) : shared_slot.start(stubborn, {});
    QVERIFY(running);
    toasts_.clear();
    TaskThread* refused =
        page ? page_slot.start([](TaskThread&) {}, {}, allow_cancel)
             : shared_slot.start([](TaskThread&) {}, {}, busy, allow_cancel);
    QVERIFY(!refused);
    QCOMPARE(toasts_, QStringList({expected}));
    QCOMPARE(page ? page_slot.current() : shared_slot.current(), running);
    release = true;
    QVERIFY(running->wait(5000));
    QTRY_VERIFY(!(page ? page_slot.current() : shared_slot.current()));
  }

  // A handler that throws does not end the program; the slot is freed and the
  // error is in the diagnostic log. A task that throws reports `failed`.
  void errors_in_handlers_and_tasks_are_contained() {
    auto* slot = make_shared_slot();
    TaskHandlers<int> h;
    h.on_done = [](int) -> void { throw std::runtime_error("handler broke"); };
    slot->start([](TaskThread&) { return 1; }, h);
    QTRY_VERIFY(!slot->current());
    QVERIFY(diagnostic_log().find("shared task cb EXC: handler broke") != std::string::npos);

    QString failure;
    TaskHandlers<int> f;
    f.on_fail = [&](const QString& e) { failure = e; };
    slot->start([](TaskThread&) -> int { throw std::runtime_error("disk full"); }, f);
    QTRY_COMPARE(failure, QString("disk full"));
    QVERIFY(diagnostic_log().find("TaskThread EXC: disk full") != std::string::npos);
  }
};

static tramelo::test::RegisterAppTest<TaskSlotTest> reg;
#include "task_slot_test.moc"
