#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "app/look/pixmaps.h"
#include "app/look/style_sheet.h"
#include "app/look/widgets.h"
#include "app_test.h"
#include "support/sim_env.h"

using namespace tramelo::app;

class LookTest : public QObject {
  Q_OBJECT
  std::unique_ptr<tramelo::test::SimEnv> env_;

 private slots:
  void init() {
    env_ = std::make_unique<tramelo::test::SimEnv>(false);
    detail::reset_pds_icon_cache();
  }
  void cleanup() {
    detail::reset_pds_icon_cache();
    env_.reset();
  }

  // An empty field's placeholder is drawn in the muted colour, not in the
  // text colour its style sheet names, also after the sheet changes.
  void placeholders_are_muted() {
    QLineEdit edit;
    edit.setStyleSheet("QLineEdit { color: #1E293B; background: white; border: none; font-size: 20px; }");
    edit.setPlaceholderText("查找文本查找文本");
    edit.resize(200, 40);
    const auto darkest = [&] {
      const QImage shot = edit.grab().toImage();
      int least = 255;
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) least = std::min(least, qGray(shot.pixel(x, y)));
      return least;
    };
    // TEXT_LIGHT (#94A3B8) is grey 161; the text colour would reach 40.
    QVERIFY2(darkest() >= 140, qPrintable(QString::number(darkest())));
    edit.setStyleSheet("QLineEdit { color: black; background: white; border: none; font-size: 20px; }");
    QVERIFY2(darkest() >= 140, qPrintable(QString::number(darkest())));
    edit.setText("查找");
    QVERIFY(darkest() < 100);  // typed text keeps its own colour
  }

  // A box checked by code gets its white tick at the next paint.
  void checked_box_shows_the_tick() {
    QCheckBox box;
    box.setStyleSheet("QCheckBox { background: #7C3AED; } QCheckBox::indicator { width: 0; }");
    box.setFixedSize(40, 40);
    _paint_checkbox_tick(&box);
    const QPoint on_tick(qRound(0.46 * 40), qRound(0.72 * 40) - 1);
    QCOMPARE(box.grab().toImage().pixelColor(on_tick), QColor("#7C3AED"));
    box.setChecked(true);
    const QColor c = box.grab().toImage().pixelColor(on_tick);
    QVERIFY2(c.lightness() > 200, qPrintable(c.name()));
  }

  // Without "hxpds_icon.png" the drawn tile stands in; with it in _internal,
  // the file's picture is used.
  void pattern_file_icon_falls_back_to_the_drawn_tile() {
    const QImage drawn = make_pds_icon_pixmap(40).toImage();
    QCOMPARE(drawn, make_pds_fallback_pixmap(40).toImage());
    QCOMPARE(drawn.size(), QSize(80, 80));
    // the gradient runs blue at the top to purple at the bottom
    QVERIFY(drawn.pixelColor(40, 2).red() < 60);
    QVERIFY(drawn.pixelColor(40, 77).red() > 100);

    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString internal = QString::fromStdString((env_->app_dir() / "_internal").string());
    QDir().mkpath(internal);
    QVERIFY(red.save(internal + "/hxpds_icon.png"));
    detail::reset_pds_icon_cache();
    const QImage loaded = make_pds_icon_pixmap(40).toImage();
    QCOMPARE(loaded.pixelColor(40, 40), QColor(Qt::red));
  }

  void check_mark_is_written_once_and_referenced_with_forward_slashes() {
    const QString dir = QString::fromStdString(env_->root().str());
    const QString path = ensure_check_png(dir);
    QVERIFY(QFileInfo::exists(path));
    QImage mark(path);
    QCOMPARE(mark.size(), QSize(14, 14));
    QCOMPARE(ensure_check_png(dir), path);
    const QString css = app_style_sheet("C:\\Temp\\tramelo_check_white.png");
    QVERIFY(css.contains("url(C:/Temp/tramelo_check_white.png)"));
    QVERIFY(!css.contains('{' + QString("BRAND")));  // every colour was filled in
  }
};

static tramelo::test::RegisterAppTest<LookTest> reg;
#include "look_test.moc"
