#include <QTest>

#include "app/shell/floating_nav_button.h"
#include "app_test.h"

using tramelo::app::snap_position;

class SnapTest : public QObject {
  Q_OBJECT
 private slots:
  // Area 1000 × 800 at (100, 50); the button is 48 × 48, positions are its
  // top-left corner and distances are measured from its centre.
  void snaps_to_nearest_edge_data() {
    QTest::addColumn<QPoint>("top_left");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("near left") << QPoint(130, 400) << QPoint(100, 400);
    QTest::newRow("near right") << QPoint(1030, 300) << QPoint(1052, 300);
    QTest::newRow("near top") << QPoint(500, 60) << QPoint(500, 50);
    QTest::newRow("near bottom") << QPoint(500, 790) << QPoint(500, 802);
    // centre (176, 126): 76 from the left and from the top
    QTest::newRow("tie left-top goes left") << QPoint(152, 102) << QPoint(100, 102);
    // centre (1024, 126): 76 from the right and from the top
    QTest::newRow("tie right-top goes right") << QPoint(1000, 102) << QPoint(1052, 102);
    // centre (600, 450): 400 from top and bottom, 500 from the sides
    QTest::newRow("tie top-bottom goes top") << QPoint(576, 426) << QPoint(576, 50);
    // dragged past the corner: clamped into the area
    QTest::newRow("beyond left") << QPoint(-300, -200) << QPoint(100, 50);
  }
  void snaps_to_nearest_edge() {
    QFETCH(QPoint, top_left);
    QFETCH(QPoint, expected);
    QCOMPARE(snap_position(QRect(100, 50, 1000, 800), top_left), expected);
  }
};

static tramelo::test::RegisterAppTest<SnapTest> reg;
#include "snap_test.moc"
