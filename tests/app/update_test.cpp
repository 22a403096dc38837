/*
 * Runs the update check and the update dialog against a local test server, from the version answer
 * to the point where the install script would be launched. For every test a fresh environment,
 * server and main window are built, and the server's address is put into the config that the check
 * works from. Check tests go through the window and wait for the checker's finished signal. Dialog
 * tests skip the check: they build an offer by hand, download from the same server and then click
 * the action button again to install. Launching and quitting are replaced by callbacks wherever a
 * test gets as far as installing.
 */
#include <QApplication>
#include <atomic>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <map>
#include <optional>

#include "app/look/toast.h"
#include "app/shell/main_window.h"
#include "app/update/update_checker.h"
#include "app/update/update_dialog.h"
#include "app_test.h"
#include "core/config/app_config.h"
#include "core/update/signature.h"
#include "platform/text.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"
#include "support/update_server.h"

using namespace tramelo::app;
namespace core = tramelo::core;
namespace fs = std::filesystem;
using tramelo::platform::path_u8;
using tramelo::platform::u8path;

class UpdateTest : public QObject {
  Q_OBJECT
  std::unique_ptr<tramelo::test::SimEnv> env_;
  std::unique_ptr<tramelo::test::UpdateServer> server_;
  // Parent of the dialogs made by dialog(). Each test holds its dialog in a local unique_ptr, so
  // the dialog is destroyed, and detached from this parent, before cleanup() deletes the window.
  std::unique_ptr<MainWindow> window_;

  // The size is a fixed 3 MB whatever the server really sends for the path, so no test may expect
  // it to match the file.
  core::UpdateInfo info(const std::string& path, bool force = false) {
    core::UpdateInfo i;
    i.has_update = true;
    i.version = "2026.09.23.10";
    i.size = 3 * 1048576;
    i.force = force;
    i.download_url = server_->base() + path;
    return i;
  }
  std::string package_path() const { return path_u8(env_->root() / "dl" / "update.zip"); }
  // Creates the dl folder and sends the package there, inside the test's own environment. The
  // force argument is separate from the flag inside the offer; the mandatory test sets only the
  // latter.
  std::unique_ptr<UpdateDialog> dialog(const core::UpdateInfo& i, bool force = false) {
    fs::create_directories(env_->root() / "dl");
    auto d = std::make_unique<UpdateDialog>(window_.get(), i, force);
    d->set_package_path(QString::fromStdString(package_path()));
    return d;
  }
  // Joins the messages already displayed with those still queued, in that order, because the toast
  // shows one at a time and a later message may not have had its turn yet.
  QStringList toasts(QSignalSpy& spy) {
    QStringList out;
    for (const auto& call : spy) out << call.at(0).toString();
    return out + window_->toast_widget()->waiting();
  }

 private slots:
  // 5000 bytes are 4.88 KB and read as 5 KB, and a single byte still reads as 1 KB. One byte short
  // of a megabyte stays in KB, as 1024 KB. Zero gives an empty text.
  void package_sizes_name_kb_below_one_mb() {
    const std::pair<qint64, const char*> cases[] = {
        {0, ""}, {1, "1 KB"}, {5000, "5 KB"}, {1048575, "1024 KB"}, {1048576, "1 MB"}, {3 * 1048576 + 5, "3 MB"}};
    for (const auto& [bytes, text] : cases) QCOMPARE(package_size_text(bytes), QString(text));
  }

  void init() {
    env_ = std::make_unique<tramelo::test::SimEnv>(false);
    server_ = std::make_unique<tramelo::test::UpdateServer>();
    // Must come after the server exists, for its address, and before the window is built, so that
    // the window never starts with another address.
    core::update_config([&](core::AppConfig& c) { c["server_url"] = server_->base(); });
    window_ = std::make_unique<MainWindow>();
  }
  // Takes things down in reverse order of init(), so the window and its checker go while the
  // server and the environment still exist.
  void cleanup() {
    window_.reset();
    server_.reset();
    env_.reset();
  }

  void manual_check_without_an_update_says_so() {
    auto* checker = window_->findChild<UpdateChecker*>();
    QVERIFY(checker);
    int offers = 0;
    checker->set_offer([&](const core::UpdateInfo&) { ++offers; });
    struct Case {
      const char* answer;
      bool silent;
      QStringList toasts;
    };
    const Case cases[] = {
        {R"({"data": {"version": "2027.1.1.1", "available": false}})", false,
         {"正在检查更新…", "检查更新失败：无法连接服务器"}},
        {R"({"data": {"version": "2026.09.23.4", "available": true}})", false,
         {"正在检查更新…", "当前已是最新版本 v2026.09.23.4"}},
        {R"({"data": {"version": "2026.09.23.4", "available": true}})", true, {}},
        {R"({"data": {"available": true}})", true, {}},
    };
    for (const auto& c : cases) {
      server_->set_version_answer(c.answer);
      window_->toast_widget()->hide();
      QSignalSpy shown(window_->toast_widget(), &Toast::displayed);
      QSignalSpy done(checker, &UpdateChecker::finished);
      window_->check_for_updates(c.silent);
      QVERIFY(done.wait(5000));
      // Only the tail is compared, so messages left over from an earlier case do not count: with
      // four collected and two expected, mid(2) keeps the last two.
      QCOMPARE(toasts(shown).mid(toasts(shown).size() - c.toasts.size()), c.toasts);
      // The finished signal may come before running() turns false; the next case has to start with
      // an idle checker.
      QTRY_VERIFY(!checker->running());
    }
    QCOMPARE(offers, 0);

    // As text, 2026.09.23.10 sorts before 2026.09.23.4, which was not offered above. An offer here
    // therefore shows that the last part is compared as a number.
    server_->set_version_answer(R"({"data": {"version": "2026.09.23.10", "available": true}})");
    QSignalSpy done(checker, &UpdateChecker::finished);
    window_->check_for_updates(true);
    QVERIFY(done.wait(5000));
    QCOMPARE(offers, 1);
  }

  void check_waits_for_the_shared_slot_instead_of_cancelling() {
    auto* checker = window_->findChild<UpdateChecker*>();
    checker->set_offer([](const core::UpdateInfo&) {});
    server_->set_version_answer(R"({"data": {"version": "2026.09.23.4", "available": true}})");
    std::atomic<bool> release{false};
    // Occupies the shared slot until release is set. The loop ignores cancellation, so the slot
    // stays busy and is_cancelled() tells whether the check tried to push the task out. The flag
    // is atomic because the task reads it on another thread.
    TaskThread* scan = window_->_start_task([&](TaskThread&) {
      while (!release.load()) QThread::msleep(5);
    });
    QVERIFY(scan);
    QSignalSpy done(checker, &UpdateChecker::finished);
    window_->check_for_updates(true);
    QTest::qWait(600);
    QVERIFY(!scan->is_cancelled());
    QCOMPARE(done.count(), 0);
    release = true;
    QVERIFY(done.wait(5000));
    QTRY_VERIFY(!checker->running());
  }

  // Escape, close() and reject() are separate ways out of a dialog, so each is tried. The optional
  // dialog afterwards shows that Escape does work when the offer is not forced.
  void mandatory_update_cannot_be_dismissed() {
    auto d = dialog(info("/p.zip", true));
    d->show();
    QVERIFY(d->mandatory());
    QVERIFY(!d->later_button());
    QVERIFY(!d->close_button());
    QTest::keyClick(d.get(), Qt::Key_Escape);
    QVERIFY(d->isVisible());
    d->close();
    QVERIFY(d->isVisible());
    d->reject();
    QVERIFY(d->isVisible());

    auto optional = dialog(info("/p.zip"));
    optional->show();
    QVERIFY(optional->later_button() && optional->close_button());
    QTest::keyClick(optional.get(), Qt::Key_Escape);
    QVERIFY(!optional->isVisible());
  }

  // The offer claims 3 MB while the body has 1,300,000 bytes. A bar estimated from the claimed
  // size would end near 41; here it may only take the values 2 and 100.
  void download_without_length_keeps_the_bar_at_two() {
    std::string body(1300000, 'z');
    server_->set_file("/nolen.zip", body, false);
    auto d = dialog(info("/nolen.zip"));
    QList<int> values;
    connect(d->progress_bar(), &QProgressBar::valueChanged, this, [&](int v) { values << v; });
    d->show();
    QTest::mouseClick(d->action_button(), Qt::LeftButton);
    // These are checked before the test runs the event loop again, so the click itself must set
    // them, not the first reply from the server.
    QCOMPARE(d->action_button()->text(), QString("下载中…"));
    QVERIFY(!d->action_button()->isEnabled());
    QCOMPARE(d->status_label()->text(), QString("正在准备下载…"));
    QTRY_VERIFY_WITH_TIMEOUT(d->state() == UpdateDialog::State::Downloaded, 10000);
    QCOMPARE(values.first(), 2);
    QCOMPARE(values.last(), 100);
    for (int v : values) QVERIFY(v == 2 || v == 100);
    QCOMPARE(d->action_button()->text(), QString("立即重启安装"));
    QCOMPARE(tramelo::test::read_text(u8path(package_path())), body);
  }

  void closing_mid_download_leaves_nothing() {
    server_->set_file("/slow.zip", std::string(700000, 'x'));
    server_->set_trickle("/slow.zip", 1000);
    auto d = dialog(info("/slow.zip"));
    d->show();
    d->start_download();
    QTest::qWait(150);
    d->close();
    QVERIFY(!d->isVisible());
    server_->release();
    // No part file of the package is left beside it.
    const fs::path package = u8path(package_path());
    // rfind with position 0 can match only at the start, so this rejects names such as
    // update.zip.part1. Nothing waits between closing and this check: the partial file must
    // already be gone.
    for (const auto& e : fs::directory_iterator(package.parent_path()))
      QVERIFY(e.path().filename().string().rfind(package.filename().string() + ".part", 0) != 0);
    QVERIFY(!fs::exists(u8path(package_path())));
  }

  void tampered_package_is_deleted_and_retry_offered() {
    const std::string zip = path_u8(env_->root() / "src.zip");
    tramelo::test::write_zip(zip, {{"wefton/TrameloPro.exe", "MZ"}});
    std::string bytes = tramelo::test::read_text(u8path(zip));
    const std::string sig = *core::sign_bytes(bytes, tramelo::test::dev_signing_key());
    // Flips the lowest bit of the middle byte, keeping the length the same, so only the signature
    // check can tell the difference.
    bytes[bytes.size() / 2] ^= 1;  // changed after signing
    server_->set_file("/t.zip", bytes);
    server_->set_file("/t.zip.sig", sig);

    auto d = dialog(info("/t.zip"));
    bool launched = false;
    d->set_launcher([&](const core::UpdateScript&, std::string&) { return launched = true; });
    d->set_quit([] {});
    d->show();
    d->start_download();
    // The download still counts as complete: the signature is checked on the next click, when the
    // installation is about to start.
    QTRY_VERIFY_WITH_TIMEOUT(d->state() == UpdateDialog::State::Downloaded, 10000);
    QTest::mouseClick(d->action_button(), Qt::LeftButton);
    QVERIFY(!launched);
    QCOMPARE(d->state(), UpdateDialog::State::Failed);
    QCOMPARE(d->action_button()->text(), QString("重试"));
    QVERIFY(d->status_label()->text().contains("校验失败"));
    QVERIFY(!fs::exists(u8path(package_path())));
    QVERIFY(d->isVisible());
  }

  // The Chinese folder name also checks that a path beyond ASCII reaches the script's variables
  // intact.
  void apply_hands_the_script_its_paths_and_quits() {
    const std::string zip = path_u8(env_->root() / "src.zip");
    tramelo::test::write_zip(zip, {{"wefton/TrameloPro.exe", "MZ"}});
    const std::string bytes = tramelo::test::read_text(u8path(zip));
    server_->set_file("/ok.zip", bytes);
    server_->set_file("/ok.zip.sig", *core::sign_bytes(bytes, tramelo::test::dev_signing_key()));
    const fs::path root = env_->root() / "花型工具";
    fs::create_directories(root / "wefton");

    auto d = dialog(info("/ok.zip"));
    d->set_program_path(QString::fromStdString(path_u8(root / "wefton" / "TrameloPro.exe")));
    std::optional<core::UpdateScript> launched;
    bool quit = false;
    d->set_launcher([&](const core::UpdateScript& s, std::string&) {
      launched = s;
      return true;
    });
    d->set_quit([&] { quit = true; });
    d->show();
    d->start_download();
    QTRY_VERIFY_WITH_TIMEOUT(d->state() == UpdateDialog::State::Downloaded, 10000);
    QTest::mouseClick(d->action_button(), Qt::LeftButton);
    QVERIFY(launched && launched->ok);
    QVERIFY(quit);
    // The script goes beside the program folder, not into it: for root/wefton/TrameloPro.exe it is
    // written to root. The dialog writes it before calling the launcher, so it exists on disk
    // although nothing runs it.
    QCOMPARE(launched->path, path_u8(root / "_update_apply.bat"));
    QVERIFY(fs::exists(u8path(launched->path)));
    const std::map<std::string, std::string> vars(launched->env.begin(), launched->env.end());
    QCOMPARE(vars.at("TRAMELO_UPD_APP"), path_u8(root / "wefton"));
    QCOMPARE(vars.at("TRAMELO_UPD_PKG"), package_path());
  }

  // The file is available on the server, so zero hits means that the dialog refused before sending
  // a request. The state stays Offered rather than Failed.
  void a_program_folder_that_cannot_be_written_downloads_nothing() {
    server_->set_file("/never.zip", "x");
    auto d = dialog(info("/never.zip"));
    d->set_program_path(
        QString::fromStdString(path_u8(env_->root() / "no such folder" / "wefton" / "TrameloPro.exe")));
    d->show();
    QTest::mouseClick(d->action_button(), Qt::LeftButton);
    QVERIFY(d->status_label()->text().startsWith("无法更新：没有写入"));
    QCOMPARE(d->state(), UpdateDialog::State::Offered);
    // Gives a request sent by mistake time to reach the server before the hits are counted.
    QTest::qWait(200);
    QCOMPARE(server_->hits("/never.zip"), 0);
    QVERIFY(!fs::exists(u8path(package_path())));
  }
};

// Constructed before main() runs, so the class is already in the list when main() goes through it.
static tramelo::test::RegisterAppTest<UpdateTest> reg;
#include "update_test.moc"
