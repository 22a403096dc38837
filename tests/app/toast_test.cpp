#include "app/look/toast.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "app_test.h"

using tramelo::app::Toast;

class ToastTest : public QObject {
  Q_OBJECT
 private slots:
  // Five messages in a burst: the first shows at once, the oldest waiting one
  // gives way, and the three newest follow one by one.
  void burst_keeps_three_newest_waiting() {
    QWidget window;
    window.resize(800, 600);
    window.show();
    Toast toast(&window);
    QSignalSpy shown(&toast, &Toast::displayed);
    for (const char* text : {"m1", "m2", "m3", "m4", "m5"}) toast.show_message(text, 300);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), QString("m1"));
    QCOMPARE(toast.waiting(), QStringList({"m3", "m4", "m5"}));

    // Each follower holds 2000 ms plus two 220 ms fades and the 150 ms gap.
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 4, 12000);
    QStringList order;
    for (const auto& args : shown) order << args.at(0).toString();
    QCOMPARE(order, QStringList({"m1", "m3", "m4", "m5"}));
    QTRY_VERIFY_WITH_TIMEOUT(!toast.isVisible(), 4000);
  }

  void stays_at_bottom_right_when_the_window_resizes() {
    QWidget window;
    window.resize(800, 600);
    window.show();
    Toast toast(&window);
    toast.show_message("已保存");
    const auto gap = [&] {
      return QPoint(window.width() - toast.geometry().right() - 1,
                    window.height() - toast.geometry().bottom() - 1);
    };
    QCOMPARE(gap(), QPoint(Toast::MARGIN, Toast::MARGIN));
    window.resize(1000, 700);
    toast.reposition();
    QCOMPARE(gap(), QPoint(Toast::MARGIN, Toast::MARGIN));
  }

  void lets_mouse_events_through() {
    QWidget window;
    Toast toast(&window);
    QVERIFY(toast.testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(toast.isHidden());
  }
};

static tramelo::test::RegisterAppTest<ToastTest> reg;
#include "toast_test.moc"
