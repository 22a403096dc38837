#include "app/shell/main_window.h"

#include <QDir>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <fstream>

#include "app/look/toast.h"
#include "app/shell/floating_nav_button.h"
#include "app/shell/sidebar.h"
#include "app/shell/title_bar.h"
#include "app_test.h"
#include "dialogs/message_box.h"
#include "image_processor/image_processor.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"

using namespace tramelo::app;

class MainWindowTest : public QObject {
  Q_OBJECT
  std::unique_ptr<tramelo::test::SimEnv> env_;
  std::unique_ptr<MainWindow> window_;

  // The editor opened on a small white picture, message boxes answered headless.
  tramelo::image_processor::ImageProcessor* open_white_picture() {
    tramelo::dialogs::MessageBox::set_headless(true);
    tramelo::dialogs::MessageBox::clear_shown();
    QImage picture(8, 6, QImage::Format_RGB888);
    picture.fill(Qt::white);
    window_->open_image_processor(picture);
    return qobject_cast<tramelo::image_processor::ImageProcessor*>(window_->image_editor());
  }

  void click_nav(const QString& key) {
    NavItem* item = window_->sidebar()->item(key);
    QVERIFY(item);
    QTest::mouseClick(item, Qt::LeftButton);
  }

 private slots:
  void init() {
    env_ = std::make_unique<tramelo::test::SimEnv>(false);
    MainWindow::set_tray_probe([] { return true; });
    window_ = std::make_unique<MainWindow>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() {
    window_.reset();
    env_.reset();
    MainWindow::set_tray_probe(nullptr);
  }

  // Runs the event loop as main() does; its exit code, or 3 when nothing
  // ended it within 5 s.
  static int run_event_loop() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    guard.start(5000);
    return QCoreApplication::exec();
  }

  void starts_on_the_workbench_with_its_entry_active() {
    QCOMPARE(window_->size(), QSize(1180, 740));
    QCOMPARE(window_->minimumSize(), QSize(1000, 660));
    QCOMPARE(window_->current_page_key(), QString("workbench"));
    for (NavItem* item : window_->sidebar()->items())
      QCOMPARE(item->is_active(), item->key() == "workbench");
    QVERIFY(window_->floating_button()->isVisible());
  }

  void navigation_switches_pages_and_the_active_entry() {
    click_nav("dashboard");
    QCOMPARE(window_->current_page_key(), QString("dashboard"));
    QVERIFY(window_->sidebar()->item("dashboard")->is_active());
    QVERIFY(!window_->sidebar()->item("workbench")->is_active());
  }

  // "花型库" only answers with its message, from the sidebar or the menu.
  void library_leaves_the_page_as_it_is() {
    click_nav("viewer");
    QSignalSpy shown(window_->toast_widget(), &Toast::displayed);
    click_nav("library");
    QCOMPARE(window_->current_page_key(), QString("viewer"));
    QVERIFY(window_->sidebar()->item("viewer")->is_active());
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), QString("花型库开发中，敬请期待"));
    emit window_->floating_button()->nav_requested("library");
    QCOMPARE(window_->current_page_key(), QString("viewer"));
  }

  void cloud_page_needs_a_login() {
    bool logged_in = false;
    int dialogs = 0;
    AccountHooks account;
    account.is_logged_in = [&] { return logged_in; };
    account.masked_user_name = [] { return QString("138****0000"); };
    account.run_login_dialog = [&](QWidget*) { ++dialogs; };
    window_->set_account(account);

    QSignalSpy shown(window_->toast_widget(), &Toast::displayed);
    click_nav("cloudsync");  // dialog closed without logging in
    QCOMPARE(dialogs, 1);
    QCOMPARE(window_->current_page_key(), QString("workbench"));
    QCOMPARE(shown.at(0).at(0).toString(), QString("板子云备份需登录后使用"));

    account.run_login_dialog = [&](QWidget*) { logged_in = true; };
    window_->set_account(account);
    click_nav("cloudsync");
    QCOMPARE(window_->current_page_key(), QString("cloudsync"));
    QCOMPARE(window_->title_bar()->user_btn()->toolTip(), QString("已登录：138****0000"));
    QVERIFY(window_->title_bar()->user_btn()->text().isEmpty());
  }

  void ai_opens_one_editor_window() {
    click_nav("ai");
    QWidget* editor = window_->image_editor();
    QVERIFY(editor);
    QCOMPARE(editor->windowTitle(), QString("图片处理"));
    QVERIFY(editor->isVisible());
    QCOMPARE(window_->current_page_key(), QString("workbench"));
    editor->hide();
    window_->open_image_processor();
    QCOMPARE(window_->image_editor(), editor);
    QVERIFY(editor->isVisible());
  }

  // Closing hides to the tray; the balloon shows once per run; coming back
  // restores the place and size the window had.
  void close_twice_shows_one_balloon_and_restores_geometry() {
    QSignalSpy balloons(window_.get(), &MainWindow::tray_balloon_shown);
    const QRect before(140, 90, 1100, 700);
    window_->setGeometry(before);
    QTest::mouseClick(window_->title_bar()->close_btn(), Qt::LeftButton);
    QVERIFY(window_->isHidden());
    window_->show_from_tray();
    QVERIFY(window_->isVisible());
    QCOMPARE(window_->geometry(), before);
    window_->close();
    QVERIFY(window_->isHidden());
    QCOMPARE(balloons.count(), 1);
    QVERIFY(window_->tray_icon()->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable());
  }

  // Where the desktop has no tray (as on this virtual display), closing the
  // window ends the program with exit code 0 instead of hiding it.
  void closing_without_a_tray_quits() {
    MainWindow::set_tray_probe(nullptr);
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QTimer::singleShot(0, window_.get(), [this] { window_->close(); });
    QCOMPARE(run_event_loop(), 0);
    QVERIFY(window_->isHidden());
    QVERIFY(!window_->floating_button()->isVisible());
  }

  // The tray's 退出 (and the update's quit, which goes the same way) asks
  // about a picture changed in the editor: 取消 keeps the program running,
  // 不保存 lets it end.
  void quitting_with_nothing_unsaved_asks_nothing() {
    auto* editor = open_white_picture();
    QVERIFY(editor);
    QTimer::singleShot(0, window_.get(), [this] { window_->quit_from_tray(); });  // nothing changed
    QCOMPARE(run_event_loop(), 0);
    QCOMPARE(tramelo::dialogs::MessageBox::shown().size(), 0);
  }

  void quitting_with_an_unsaved_picture_can_be_called_off() {
    auto* editor = open_white_picture();
    editor->document().draw_line(0, 0, 5, 0, 1);
    tramelo::dialogs::MessageBox::set_next_answer(QMessageBox::Cancel);
    QTimer::singleShot(0, window_.get(), [this] { window_->quit_from_tray(); });
    QCOMPARE(run_event_loop(), 3);  // still running when the guard ends the loop
    QCOMPARE(tramelo::dialogs::MessageBox::shown().last().text, QString("图片已修改，是否保存？"));
    QVERIFY(editor->isVisible());
    tramelo::dialogs::MessageBox::set_next_answer(QMessageBox::Discard);
    QTimer::singleShot(0, window_.get(), [this] { window_->quit_from_tray(); });
    QCOMPARE(run_event_loop(), 0);
    QCOMPARE(tramelo::dialogs::MessageBox::shown().size(), 2);
  }

  // A log-off or shutdown: the close that follows is not refused and the
  // program quits without asking anything.
  void session_end_quits_without_a_question() {
    QSignalSpy balloons(window_.get(), &MainWindow::tray_balloon_shown);
    window_->_on_session_end();
    QVERIFY(window_->close());
    QCOMPARE(run_event_loop(), 0);
    QVERIFY(window_->isHidden());
    QCOMPARE(balloons.count(), 0);
  }

  // Only the first URL that is an existing folder is loaded; files are ignored.
  void dropping_loads_the_first_folder_only() {
    tramelo::test::TempDir dir;
    QDir().mkpath(QString::fromStdString((dir / "first").string()));
    QDir().mkpath(QString::fromStdString((dir / "second").string()));
    std::ofstream(dir / "a.pds") << "x";
    QSignalSpy loads(window_.get(), &MainWindow::workbench_folder_requested);
    click_nav("settings");

    auto drop = [&](const QList<QUrl>& urls) { window_->_load_dropped(urls); };
    auto url = [&](const char* name) {
      return QUrl::fromLocalFile(QString::fromStdString((dir / name).string()));
    };
    drop({url("a.pds")});
    QCOMPARE(loads.count(), 0);
    QCOMPARE(window_->current_page_key(), QString("settings"));
    drop({url("a.pds"), url("first"), url("second")});
    QCOMPARE(loads.count(), 1);
    QVERIFY(loads.at(0).at(0).toString().endsWith("first"));
    QCOMPARE(window_->current_page_key(), QString("workbench"));
  }

  void sidebar_collapses_and_expands() {
    Sidebar* bar = window_->sidebar();
    QCOMPARE(bar->width(), Sidebar::EXPANDED_WIDTH);
    bar->toggle_button()->click();
    QTRY_COMPARE(bar->width(), Sidebar::COLLAPSED_WIDTH);
    QVERIFY(bar->item("workbench")->text_label()->isHidden());
    QCOMPARE(bar->toggle_button()->text(), QString("‹"));
    // The tab straddles the sidebar's edge, 9 pixels inside.
    const QPoint edge = bar->mapTo(window_.get(), QPoint(bar->width(), 0));
    QCOMPARE(bar->toggle_button()->x(), edge.x() - 9);
    bar->toggle_button()->click();
    QTRY_COMPARE(bar->width(), Sidebar::EXPANDED_WIDTH);
    QVERIFY(!bar->item("workbench")->text_label()->isHidden());
  }

  // A saved login the server rejects is dropped silently; one whose server is
  // unreachable is kept.
  void saved_login_check_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("logged_out");
    QTest::newRow("rejected") << 401 << true;
    QTest::newRow("no answer") << 0 << false;
    QTest::newRow("accepted") << 200 << false;
  }
  void saved_login_check() {
    QFETCH(int, status);
    QFETCH(bool, logged_out);
    std::atomic<bool> logged_in{true};
    AccountHooks account;
    account.is_logged_in = [&] { return logged_in.load(); };
    account.has_saved_login = [] { return true; };
    account.check_saved_login = [status] { return status; };
    account.logout = [&] { logged_in = false; };
    window_->set_account(account);
    QSignalSpy shown(window_->toast_widget(), &Toast::displayed);
    window_->_validate_saved_token();
    QTRY_VERIFY(!window_->shared_slot()->current());
    QCOMPARE(!logged_in, logged_out);
    QCOMPARE(window_->title_bar()->user_btn()->text().isEmpty(), !logged_out);
    QCOMPARE(shown.count(), 0);
  }

  void centred_in_the_available_area() {
    // A taskbar on the left: the area starts at x = 60.
    QCOMPARE(MainWindow::centered_geometry(QRect(60, 0, 1860, 1040)), QRect(400, 150, 1180, 740));
    // Odd remainders round down, also when the window is larger than the area.
    QCOMPARE(MainWindow::centered_geometry(QRect(0, 0, 1181, 741)), QRect(0, 0, 1180, 740));
    QCOMPARE(MainWindow::centered_geometry(QRect(0, 0, 1177, 737)), QRect(-2, -2, 1180, 740));
  }
};

static tramelo::test::RegisterAppTest<MainWindowTest> reg;
#include "main_window_test.moc"
