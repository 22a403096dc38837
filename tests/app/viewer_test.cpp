// The pattern viewer on the offscreen platform: drop rules, search, the grid's
// texts, the large preview's stepping and its canvas.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <atomic>
#include <filesystem>

#include "app/pages/viewer/big_preview_dialog.h"
#include "app/pages/viewer/library_page.h"
#include "app/pages/viewer/pattern_canvas.h"
#include "app/pages/viewer/viewer_page.h"
#include "app/pages/viewer/pattern_grid.h"
#include "app/look/palette.h"
#include "app/shell/main_window.h"
#include "app_test.h"
#include "app/look/toast.h"
#include "imaging/pattern_scan.h"
#include "imaging/thumbnail_cache.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"

using namespace tramelo;
using namespace tramelo::app;
namespace fs = std::filesystem;

class ViewerTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::SimEnv> env_;
  std::unique_ptr<MainWindow> window_;
  ViewerPage* page_ = nullptr;
  QStringList toasts_;

  QString pds(const std::string& rel, bool with_preview = true) {
    auto pattern = test::typical_pattern();
    if (!with_preview) pattern.preview.clear();
    return QString::fromStdString(
        core::normalise_pattern_path(test::write_pds(env_->root() / rel, pattern)));
  }
  QString dir(const std::string& rel) {
    fs::create_directories(env_->root() / rel);
    return QString::fromStdString((env_->root() / rel).string());
  }
  QStringList names() const {
    QStringList out;
    for (const auto& i : page_->all_items()) out << QString::fromStdString(i.name);
    return out;
  }
  bool wait_slot_free(int ms = 20000) {
    return QTest::qWaitFor([&] { return !window_->shared_slot()->is_running(); }, ms);
  }
  void scan(const QStringList& folders) {
    QSignalSpy done(page_, &ViewerPage::scan_finished);
    page_->drop_paths(folders);
    QVERIFY(done.wait(20000));
  }
  BigPreviewDialog* preview() const { return page_->last_preview(); }
  // Dropped files are read off the window's thread and listed afterwards.
  void drop_files(const QStringList& paths) {
    QSignalSpy added(page_, &ViewerPage::files_added);
    page_->drop_paths(paths);
    QVERIFY(added.wait(10000));
  }

 private slots:
  void initTestCase() { LibraryPage::set_startup_scan_enabled(true); }
  void cleanupTestCase() { LibraryPage::set_startup_scan_enabled(false); }

  void init() {
    env_ = std::make_unique<test::SimEnv>(true);
    // A pattern on the Desktop for the start-up library scan.
    test::write_pds(env_->home_dir() / "Desktop" / "lib" / "d.pds", test::typical_pattern());
    window_ = std::make_unique<MainWindow>();
    page_ = qobject_cast<ViewerPage*>(window_->page("viewer"));
    QVERIFY(page_);
    auto* library = qobject_cast<LibraryPage*>(window_->page("library"));
    QVERIFY(library);
    toasts_.clear();
    connect(page_, &ViewerPage::toasted, this, [this](const QString& t) { toasts_ << t; });
    QVERIFY(QTest::qWaitFor([&] { return library->scanned(); }, 20000));
    QVERIFY(wait_slot_free());
  }
  void cleanup() {
    window_.reset();
    env_.reset();
  }

  // The library scan lists the Desktop's patterns and fills the thumbnail
  // cache at 120 × 120; the window said so when it started.
  void the_start_up_library_scan_fills_the_cache() {
    auto* library = qobject_cast<LibraryPage*>(window_->page("library"));
    QCOMPARE(library->entries().size(), std::size_t(1));
    const auto& entry = library->entries().front();
    QCOMPARE(entry.item.name, std::string("d"));
    QVERIFY(entry.machine.type.has_value());
    QVERIFY(entry.has_thumbnail);
    const auto cached = env_->app_dir() / ".thumb_cache" /
                        imaging::ThumbnailCache::file_name(
                            imaging::ThumbnailCache::key(entry.item.path), QSize(120, 120));
    QVERIFY(fs::exists(cached));
    QVERIFY(window_->toast_widget()->text() == "正在扫描花型库..." ||
            window_->toast_widget()->waiting().contains("正在扫描花型库..."));
  }

  void a_folder_without_patterns_shows_the_empty_grid() {
    window_->switch_page("viewer");
    window_->show();
    QTRY_COMPARE(page_->status_text(), QString("请拖入文件夹或点击「打开花型文件」"));
    scan({dir("empty")});
    QCOMPARE(page_->status_text(), QString("就绪（共 0 个花型）"));
    QCOMPARE(page_->count_text(), QString("共 0 个文件"));
    QCOMPARE(page_->empty_text(),
             QString("暂无花型\n\n把文件夹拖进本页\n或从「花型库」点一张跳转过来"));
  }

  // Files win over folders in one drop; new files go to the end; a file
  // already listed is not added again but still previewed and counted.
  void dropped_files_are_appended_and_the_first_is_previewed() {
    pds("F/a.pds");
    pds("F/b.pds");
    scan({dir("F")});
    QCOMPARE(page_->all_items().size(), std::size_t(2));
    const QString x = pds("loose/x.pds"), y = pds("loose/y.PDS");
    drop_files({y, dir("other"), x, dir("loose") + "/missing.pds"});
    QCOMPARE(names().mid(2), (QStringList{"y", "x"}));
    QCOMPARE(page_->status_text(), QString("已添加 2 个花型"));
    QCOMPARE(page_->selected_index(), 2);
    QVERIFY(preview());
    QCOMPARE(preview()->current_index(), 2);
    QTRY_VERIFY(page_->has_thumbnail(y));  // fetched like every card's

    drop_files({x});
    QCOMPARE(page_->all_items().size(), std::size_t(4));
    QCOMPARE(page_->status_text(), QString("已添加 1 个花型"));
    QCOMPARE(preview()->current_index(), 3);

    page_->drop_paths({dir("loose") + "/notes.txt"});
    QCOMPARE(toasts_.last(), QString("请拖入文件夹或 .pds 文件"));
  }

  // The keyword is trimmed and compared in lower case; the selection goes. A
  // scan that ends while text stands shows everything until the next edit.
  void search_is_case_insensitive_and_a_later_scan_shows_all() {
    pds("S/XAbY.pds");
    pds("S/other.pds");
    pds("S/ab2.pds");
    scan({dir("S")});
    page_->select_card(1);
    page_->search_edit()->setText("  aB ");
    QCOMPARE(page_->filtered_items().size(), std::size_t(2));
    QCOMPARE(page_->count_text(), QString("共 2 个文件"));
    QCOMPARE(page_->selected_index(), -1);
    QVERIFY(page_->card_names().contains("XAbY"));

    scan({dir("S")});
    QCOMPARE(page_->filtered_items().size(), std::size_t(3));
    QCOMPARE(page_->card_names().size(), 3);
    QTRY_COMPARE(page_->thumbnail_count(), 3);  // the first cards' pictures come unasked
    page_->search_edit()->setText("other");
    QCOMPARE(page_->card_names(), QStringList{"other"});
  }

  // The cards are drawn: a click selects, a double click opens the preview,
  // and the empty grid shows the panel's white, not a grey block.
  void cards_are_drawn_and_answer_the_mouse() {
    window_->resize(MainWindow::MIN_WIDTH, MainWindow::MIN_HEIGHT);
    window_->switch_page("viewer");
    window_->show();
    QTRY_COMPARE(page_->status_text(), QString("请拖入文件夹或点击「打开花型文件」"));
    PatternGridView* view = page_->grid_view();
    QWidget* panel = view->parentWidget();
    const QImage empty = panel->grab().toImage();
    const QPoint corner = view->mapTo(panel, QPoint(4, view->height() - 4));
    const QPoint top = view->mapTo(panel, QPoint(view->width() / 2, 8));
    QCOMPARE(empty.pixelColor(corner), QColor(SURFACE));
    QCOMPARE(empty.pixelColor(top), QColor(SURFACE));

    for (const char* n : {"G/a.pds", "G/b.pds", "G/c.pds", "G/d.pds", "G/e.pds"}) pds(n);
    scan({dir("G")});
    QTRY_COMPARE(page_->thumbnail_count(), 5);
    // Four cards to a row, equal and inside the view.
    const QRect first = view->card_rect(0), fourth = view->card_rect(3), fifth = view->card_rect(4);
    QCOMPARE(first.top(), fourth.top());
    QCOMPARE(first.size(), fifth.size());
    QVERIFY(fourth.right() < view->viewport()->width());
    QVERIFY(fifth.top() > first.bottom());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->card_rect(2).center());
    QCOMPARE(page_->selected_index(), 2);
    const QImage shot = view->viewport()->grab().toImage();
    // The selected card's 2-pixel brand frame, and its picture.
    const QRect sel = view->card_rect(2);
    const QColor edge = shot.pixelColor(sel.left() + 1, sel.center().y());
    QVERIFY2(edge.red() < 150 && edge.green() < 100 && edge.blue() > 200, qPrintable(edge.name()));  // brand purple
    QSet<QRgb> colours;
    for (int y = sel.top() + 3; y < sel.top() + 150; y += 3)
      for (int x = sel.left() + 4; x < sel.right() - 4; x += 3) colours.insert(shot.pixel(x, y));
    QVERIFY2(colours.size() > 2, qPrintable(QString::number(colours.size())));
    QVERIFY(!colours.contains(QColor("#818CF8").rgb()));  // not the placeholder stripes
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->card_rect(1).center());
    QVERIFY(preview());
    QCOMPARE(preview()->current_index(), 1);
  }

  void names_are_shortened_by_code_points_per_column_count() {
    // 17 code points, one of them outside the basic plane (two UTF-16 units).
    const QString name = QString::fromUtf8("花型😀ABCDEFGHIJKLMN");
    QCOMPARE(name.toUcs4().size(), 17);
    pds("N/" + name.toStdString() + ".pds");
    scan({dir("N")});
    QCOMPARE(page_->columns(), 4);
    QCOMPARE(page_->card_names(), QStringList{QString::fromUtf8("花型😀ABCDEFGHIJK..")});
    QCOMPARE(page_->card_tooltips(), QStringList{name});
    page_->column_button(2)->click();
    QCOMPARE(page_->card_names(), QStringList{name});
    QCOMPARE(page_->card_tooltips(), QStringList{QString()});
    page_->column_button(6)->click();
    QCOMPARE(page_->card_names(), QStringList{QString::fromUtf8("花型😀ABCDE..")});
  }

  void size_texts() {
    const std::pair<quint64, const char*> cases[] = {
        {0, "0B"},       {1023, "1023B"},   {1024, "1KB"},       {1536, "2KB"},
        {2560, "2KB"},   {3584, "4KB"},     {1048575, "1024KB"}, {1048576, "1.0MB"},
        {1572864, "1.5MB"}};
    for (const auto& [size, text] : cases) QCOMPARE(pattern_size_text(size), QString(text));
  }

  // Right on the last card wraps to the first and moves the grid selection;
  // a late result of the file stepped away from is not shown.
  void stepping_wraps_and_drops_late_results() {
    pds("P/a.pds");
    pds("P/b.pds", /*with_preview=*/false);
    pds("P/c.pds");
    scan({dir("P")});
    page_->open_big_preview(2);
    BigPreviewDialog* d = preview();
    QVERIFY(d);
    const std::string last = d->items()[2].path;
    QTest::keyClick(d, Qt::Key_Right);
    QCOMPARE(d->current_index(), 0);
    QCOMPARE(page_->selected_index(), 0);
    QCOMPARE(d->info_text(),
             QString("📐 %1 · 1/3").arg(QString::fromStdString(d->items()[0].name)));
    d->_on_loaded(last, imaging::extract_pds_image_png(last));
    QVERIFY(!d->canvas()->has_pixmap());
    QCOMPARE(d->canvas()->hint().value_or(""), QString("正在提取图片…"));
    QTRY_VERIFY(d->canvas()->has_pixmap());
    QVERIFY(!d->canvas()->hint());

    QTest::keyClick(d, Qt::Key_Left);
    QCOMPARE(d->current_index(), 2);
    QCOMPARE(page_->selected_index(), 2);
    // The file without a picture says so.
    const int plain = d->items()[0].name == "b" ? 0 : d->items()[1].name == "b" ? 1 : 2;
    d->step(plain - d->current_index());
    QTRY_COMPARE(d->canvas()->hint().value_or(""), QString("该 PDS 无内嵌预览图"));
  }

  void a_folder_drop_waits_while_the_shared_slot_is_busy() {
    pds("W/a.pds");
    std::atomic<bool> release{false};
    QVERIFY(window_->_start_task([&](TaskThread&) {
      while (!release.load()) QThread::msleep(5);
    }));
    QSignalSpy done(page_, &ViewerPage::scan_finished);
    page_->drop_paths({dir("W")});
    QVERIFY(page_->scan_pending());
    // Said at once, not after the other task.
    QCOMPARE(page_->status_text(), QString("⏳ 等待其他任务完成后加载…"));
    QTest::qWait(1500);  // one retry passes while the slot is still busy
    QCOMPARE(done.count(), 0);
    QVERIFY(toasts_.isEmpty());  // nothing was cancelled or refused
    release = true;
    QVERIFY(done.wait(5000));
    QCOMPARE(names(), QStringList{"a"});
  }

  // The listed folder is watched: a pattern added or deleted there shows
  // without a new drop, and the search and the selection stay.
  void the_grid_follows_the_folder_on_disk() {
    pds("F/a.pds");
    pds("F/sub/b.pds");
    pds("F/sub/ab.pds");
    scan({dir("F")});
    QVERIFY(page_->watched_folders().contains(dir("F")));
    page_->search_edit()->setText("a");
    page_->select_card(1);
    const std::string selected = page_->filtered_items()[1].path;

    QSignalSpy done(page_, &ViewerPage::scan_finished);
    pds("F/sub/new_a.pds");
    QVERIFY(done.wait(10000));
    QTRY_COMPARE(page_->all_items().size(), std::size_t(4));
    QCOMPARE(page_->filtered_items().size(), std::size_t(3));  // the search still applies
    QCOMPARE(page_->filtered_items()[static_cast<std::size_t>(page_->selected_index())].path, selected);
    QCOMPARE(page_->count_text(), QString("共 3 个文件"));

    fs::remove(env_->root() / "F" / "a.pds");
    QVERIFY(done.wait(10000));
    QTRY_COMPARE(page_->all_items().size(), std::size_t(3));
    QVERIFY(!names().contains("a"));
    QVERIFY(toasts_.isEmpty());
  }

  // A new search result is shown from its first card.
  void a_new_search_starts_at_the_top() {
    for (int i = 0; i < 60; ++i) pds("T/p" + std::to_string(i) + ".pds", false);
    window_->resize(MainWindow::MIN_WIDTH, MainWindow::MIN_HEIGHT);
    window_->switch_page("viewer");
    window_->show();
    scan({dir("T")});
    page_->search_edit()->setText("p");
    QScrollBar* bar = page_->grid_view()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    page_->search_edit()->setText("p1");  // p1, p10 … p19
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);
  }

  void canvas_zoom_is_clamped_and_fit_needs_room() {
    PatternCanvas canvas;
    canvas.resize(400, 300);
    QImage img(10, 5, QImage::Format_RGB888);
    img.fill(Qt::red);
    canvas.setPixmap(QPixmap::fromImage(img));
    for (int i = 0; i < 20; ++i) {
      QWheelEvent up(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
      QApplication::sendEvent(&canvas, &up);
    }
    QCOMPARE(canvas.zoom(), 8.0);
    canvas.set_zoom(0.1);
    QCOMPARE(canvas.zoom(), 0.25);

    canvas.fit_zoom(400, 300);  // min(360 / 10, 260 / 5) = 36, clamped
    QCOMPARE(canvas.zoom(), 8.0);
    canvas.fit_zoom(39, 300);
    QCOMPARE(canvas.zoom(), 1.0);
    canvas.fit_zoom(50, 300);  // 10 / 10
    QCOMPARE(canvas.zoom(), 1.0);
    canvas.fit_zoom(45, 300);  // 0.5
    QCOMPARE(canvas.zoom(), 0.5);
  }

  // "1:1" keeps the pan; "⤢ 适配" and a new picture reset it. Zoom 3 draws
  // hard 3 × 3 pixels.
  void preview_buttons_and_hard_pixel_edges() {
    pds("Z/a.pds");
    scan({dir("Z")});
    page_->open_big_preview(0);
    BigPreviewDialog* d = preview();
    QTRY_VERIFY(d->canvas()->has_pixmap());
    PatternCanvas* c = d->canvas();
    auto button = [&](const QString& text) {
      for (auto* b : d->findChildren<QPushButton*>())
        if (b->text() == text) return b;
      return static_cast<QPushButton*>(nullptr);
    };
    auto mouse = [c](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
      QMouseEvent e(type, pos, c->mapToGlobal(pos),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, {});
      QApplication::sendEvent(c, &e);
    };
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {130, 90}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {130, 90}, Qt::NoButton);
    QCOMPARE(c->pan(), QPoint(30, -10));
    button("1:1")->click();
    QCOMPARE(c->zoom(), 1.0);
    QCOMPARE(c->pan(), QPoint(30, -10));
    button("⤢ 适配")->click();
    QCOMPARE(c->pan(), QPoint());
    c->set_zoom(0.25);
    button("－")->click();
    QCOMPARE(c->zoom(), 0.25);

    QImage img(2, 1, QImage::Format_RGB888);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    img.setPixel(1, 0, qRgb(0, 0, 255));
    PatternCanvas canvas;
    canvas.resize(100, 100);
    canvas.setPixmap(QPixmap::fromImage(img));
    canvas.set_zoom(3.0);
    const QImage shot = canvas.grab().toImage();
    const QRect r = canvas.picture_rect();
    QCOMPARE(r.size(), QSize(6, 3));
    // Inside the 1-pixel frame: a hard edge between the third and fourth column.
    QCOMPARE(QColor(shot.pixel(r.x() + 2, r.y() + 1)), QColor(255, 0, 0));
    QCOMPARE(QColor(shot.pixel(r.x() + 3, r.y() + 1)), QColor(0, 0, 255));
  }
};

static test::RegisterAppTest<ViewerTest> register_viewer_test;
#include "viewer_test.moc"
