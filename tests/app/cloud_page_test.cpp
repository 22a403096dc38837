// The cloud page, the login dialog and the user menu against a real reference
// server on 127.0.0.1.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "app/account/cloud_account.h"
#include "app/account/login_dialog.h"
#include "app/account/mask_username.h"
#include "app/account/user_menu.h"
#include "dialogs/message_box.h"
#include "app/pages/cloud/cloud_entries.h"
#include "app/pages/cloud/cloud_sync_page.h"
#include "app/pages/cloud/folder_card.h"
#include "app/pages/cloud/sync_settings_dialog.h"
#include <QComboBox>
#include <QRadioButton>
#include "app/shell/main_window.h"
#include "app/shell/title_bar.h"
#include "app/tasks/task_slot.h"
#include "app_test.h"
#include "core/cloud/cloud_files.h"
#include "support/refserver.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"

using namespace tramelo::app;
namespace dialogs = tramelo::dialogs;
namespace fs = std::filesystem;

namespace {

// Builds a list record in memory, so grouping and searching can be tested without a server.
// Version and the other fields keep their defaults.
tramelo::core::CloudFile rec(const char* name, const char* time, qint64 size = 10) {
  tramelo::core::CloudFile f;
  // The mask keeps the id between 0 and 65535, and the same name gets the same id throughout a
  // run. Two different names could share one, so nothing here compares ids.
  f.id = static_cast<qint64>(std::hash<std::string>()(name) & 0xffff);
  f.name = name;
  f.size = size;
  f.updated_at = time;
  return f;
}

// Flattens entries to plain strings so that a failed QCOMPARE prints readable lists. A folder
// becomes "D:name(count)" and a file "F:name", in the order the page would show them, so order is
// compared too.
QStringList describe(const std::vector<CloudEntry>& entries) {
  QStringList out;
  for (const auto& e : entries)
    out << (e.folder ? QString("D:%1(%2)").arg(e.display).arg(e.count) : "F:" + e.display);
  return out;
}

}  // namespace

// QTest calls init() before and cleanup() after each test slot, so a test starts with an empty
// server, empty home folders and a new window. State that outlives a test, such as the message box
// switches and the server variable, is set and cleared in these two.
class CloudPageTest : public QObject {
  Q_OBJECT
  std::unique_ptr<tramelo::test::SimEnv> env_;
  std::unique_ptr<tramelo::test::RefServer> server_;
  std::unique_ptr<MainWindow> window_;
  // Borrowed from window_, which owns both objects: these pointers are valid from the end of
  // init() until cleanup() resets the window.
  CloudSyncPage* page_ = nullptr;
  CloudAccount* account_ = nullptr;

  tramelo::core::CloudClient& client() { return *account_->client(); }

  // Refreshes and waits for the answer.
  void refresh() {
    // The spy must exist before the request is made. wait() counts only signals that arrive while
    // it runs, so this helper fits a refresh answered later through the event loop, not one that
    // finishes inside the call.
    QSignalSpy done(page_, &CloudSyncPage::refreshed);
    page_->refresh();
    QVERIFY(done.wait(10000));
  }

  // Puts a file straight into the cloud, past the page and the sync. The local file has a fixed
  // name; cloud_name alone decides the folder and name it gets. Uploading to a name already in use
  // adds a version to that file.
  void upload(const std::string& cloud_name, const std::string& bytes = "pds") {
    tramelo::test::TempDir dir;
    const fs::path file = dir.path() / "f.pds";
    tramelo::test::write_text(file, bytes);
    tramelo::core::cloud_upload_file(client(), file.string(), cloud_name);
  }

  // Only names the path. The folder exists once choose_sync_folder() or the test itself has
  // created it.
  fs::path sync_folder() const { return env_->root() / "syncdir"; }

  // Takes the page through its own folder choice with a given frequency already saved. The tests
  // pass 0 for real-time watching and -1 when only their own calls should start a sync.
  void choose_sync_folder(int freq) {
    fs::create_directories(sync_folder());
    tramelo::core::save_sync_settings({{"freq", freq}});
    // Stands in for the user's pick and must be set before the call below, which would otherwise
    // have no answer to its folder dialog.
    dialogs::FileDialog::set_next_directory(QString::fromStdString(sync_folder().string()));
    page_->choose_sync_folder();
    QCOMPARE(page_->settings().folders.size(), std::size_t(1));
  }

 private slots:
  // The order matters: the simulated platform comes first, then the server, whose address goes
  // into the environment before the window and its cloud client are built.
  void init() {
    // Virtual time: the automatic sync's waits pass when a test lets them.
    env_ = std::make_unique<tramelo::test::SimEnv>();
    server_ = std::make_unique<tramelo::test::RefServer>();
    ::setenv("TRAMELO_SERVER_URL", server_->url().c_str(), 1);
    dialogs::MessageBox::set_headless(true);
    // The list of shown boxes is shared by the whole process, so it is emptied here for tests that
    // count boxes from zero.
    dialogs::MessageBox::clear_shown();
    window_ = std::make_unique<MainWindow>();
    page_ = qobject_cast<CloudSyncPage*>(window_->page("cloudsync"));
    account_ = window_->findChild<CloudAccount*>();
    QVERIFY(page_ && account_);
  }
  // Takes things down in the reverse order: the window goes while the server and the simulated
  // platform it works with still exist.
  void cleanup() {
    window_.reset();
    dialogs::MessageBox::set_headless(false);
    ::unsetenv("TRAMELO_SERVER_URL");
    server_.reset();
    env_.reset();
  }

  void entries_follow_the_cloud_names() {
    const std::vector<tramelo::core::CloudFile> list = {
        rec("y.pds", "2024-05-01T10:00:00Z"), rec("a/x.pds", "2024-05-01T12:00:00Z"),
        rec("a/b/", "2024-05-01T09:00:00Z")};
    // The two names under "a/" fold into one folder, placed before y.pds although y.pds comes
    // first in the list. Its count is 1 because a/x.pds is a file, while "a/b/" only marks an
    // empty folder.
    QCOMPARE(describe(build_cloud_entries(list, "", "")), QStringList({"D:a(1)", "F:y.pds"}));
    QCOMPARE(describe(build_cloud_entries(list, "a", "")), QStringList({"D:b(0)", "F:x.pds"}));
    // A search ignores case and outer spaces, looks through subfolders and shows the full cloud
    // name, since the folder is no longer clear from where the user stands.
    QCOMPARE(describe(build_cloud_entries(list, "", " X.PDS ")), QStringList({"F:a/x.pds"}));
    // A folder carries the newest time found beneath it: 12:00 from a/x.pds, not 09:00 from the
    // marker.
    QCOMPARE(build_cloud_entries(list, "", "")[0].updated_at, QString("2024-05-01T12:00:00Z"));

    // The stamp is UTC and the text is eight hours ahead: 16:30 becomes 00:30 on the next day.
    QCOMPARE(cloud_time_text("2024-05-01T16:30:00Z"), QString("2024-05-02 00:30"));
    QCOMPARE(cloud_time_text(""), QString("--"));
    // Text that is no timestamp is cut to 16 characters, the length of "2024-05-02 00:30", so it
    // still fits the same space.
    QCOMPARE(cloud_time_text("yesterday at noon, roughly"), QString("yesterday at noo"));
    QCOMPARE(cloud_size_text(1536), QString("2KB"));  // 1.5 KB: halves to even
    // 2560 / 1024 is 2.5, which goes down to the even 2, while 1.5 above goes up to 2.
    QCOMPARE(cloud_size_text(2560), QString("2KB"));
    QCOMPARE(cloud_size_text(1048576 * 3 / 2), QString("1.5MB"));
    QCOMPARE(cloud_size_text(1023), QString("1023B"));
    // A quota of zero means no known total: the text is a dash and the percentage is 0, with no
    // division by it.
    QCOMPARE(quota_total_text(0), QString("--"));
    QCOMPARE(quota_percent(5, 0), 0);

    // The first three and last four digits stay and the four between them become five stars, so
    // the result is one character longer than the number. Only 11 digits count as a phone number:
    // ten digits, or 11 characters with a letter, pass unchanged.
    QCOMPARE(mask_username("13812345678"), QString("138*****5678"));
    QCOMPARE(mask_username("1381234567"), QString("1381234567"));
    QCOMPARE(mask_username("1381234567a"), QString("1381234567a"));
  }

  // Folders first, badges by version, search across folders, and opening a
  // folder clears the search; signing out empties the list view.
  void page_browses_the_cloud() {
    client().login(tramelo::test::DEMO_USER, tramelo::test::DEMO_PASSWORD);
    upload("y.pds");
    // Three uploads to one name leave a single file at version 3, which the badge check below
    // relies on.
    for (int i = 0; i < 3; ++i) upload("a/x.pds", "v" + std::to_string(i));
    tramelo::core::cloud_upload_marker(client(), "a/b/");
    refresh();
    QCOMPARE(describe(page_->entries()), QStringList({"D:a(1)", "F:y.pds"}));
    // The 3 are y.pds, a/x.pds and the marker a/b/; the versions of a/x.pds count once.
    QCOMPARE(page_->status_label()->text(), QString("就绪 · 云端 3 个文件"));

    // Opening a folder and searching are checked without a wait: they rebuild the view from the
    // list fetched by the last refresh.
    page_->open_folder("a");
    QCOMPARE(describe(page_->entries()), QStringList({"D:b(0)", "F:x.pds"}));
    auto* card = qobject_cast<FolderCard*>(page_->items()[1]);
    QVERIFY(card);
    QCOMPARE(card->badge_text(), QString("v3"));

    page_->search_box()->setText("X.PDS");
    QCOMPARE(describe(page_->entries()), QStringList({"F:a/x.pds"}));
    page_->open_folder("/");
    QVERIFY(page_->search_box()->text().isEmpty());
    // Item 1 is now y.pds, after folder a. A file with a single version shows a tick where x.pds
    // showed its version number.
    QCOMPARE(qobject_cast<FolderCard*>(page_->items()[1])->badge_text(), QString("✔"));

    page_->set_view_mode(1);
    QCOMPARE(page_->items().size(), std::size_t(2));
    client().logout();
    // Called directly, not through the helper: without a login the page updates before the call
    // returns, so the helper's wait would time out.
    page_->refresh();
    QVERIFY(page_->items().empty());
    QVERIFY(page_->message_text().startsWith("未登录"));
    QCOMPARE(page_->status_label()->text(), QString("未登录 · 云备份不可用"));
  }

  void deleting_asks_first_and_names_three() {
    client().login(tramelo::test::DEMO_USER, tramelo::test::DEMO_PASSWORD);
    for (const char* n : {"d1.pds", "d2.pds", "d3.pds", "d4.pds"}) upload(n);
    refresh();
    page_->select_all_box()->setChecked(true);
    page_->delete_items(page_->selected_entries());  // headless: answered No
    QCOMPARE(dialogs::MessageBox::shown().size(), 1);
    const QString text = dialogs::MessageBox::shown()[0].text;
    QVERIFY2(text.startsWith("确定删除云端 4 个文件？\n"), qPrintable(text));
    // Two separators mean three names on the second line; the fourth file is covered by the
    // closing "...".
    QCOMPARE(text.section('\n', 1, 1).count("、"), 2);
    QVERIFY(text.section('\n', 1, 1).endsWith("..."));
    QVERIFY2(text.contains("同步目录里的对应文件也会在下次同步时删除"), qPrintable(text));
    QCOMPARE(tramelo::core::cloud_list_files(client()).size(), std::size_t(4));

    // Applies to the next box only. The selection survived the No above, so the same four entries
    // are passed again.
    dialogs::MessageBox::set_next_answer(QMessageBox::Yes);
    QSignalSpy refreshed(page_, &CloudSyncPage::refreshed);
    page_->delete_items(page_->selected_entries());
    // The page refreshes once the deletion is through, so this signal also says that the server
    // can be checked.
    QVERIFY(refreshed.wait(10000));
    QVERIFY(tramelo::core::cloud_list_files(client()).empty());
    QVERIFY(page_->log_lines().first().startsWith("🗑 删除 4 个云端文件"));
  }

  // A file's menu lists its versions; the one chosen becomes the newest.
  void an_older_version_is_restored_as_the_newest() {
    client().login(tramelo::test::DEMO_USER, tramelo::test::DEMO_PASSWORD);
    upload("v.pds", "first");
    upload("v.pds", "second!");
    refresh();
    // show_versions() is given just the name and the id. The loop ends with the only file in the
    // cloud, as both uploads went to one name.
    CloudEntry entry;
    for (const auto& f : tramelo::core::cloud_list_files(client())) {
      entry.name = QString::fromStdString(f.name);
      entry.file_id = f.id;
    }
    const auto versions = tramelo::core::cloud_list_versions(client(), entry.file_id);
    QCOMPARE(versions.size(), std::size_t(2));
    // Versions come newest first, so index 1 is the first upload.
    const auto& v1 = versions[1];
    // The choice is matched by its text, so the label is built from the page's own formatting
    // functions; the five bytes of "first" give "v1 · 5B · " and the server's time.
    dialogs::MessageBox::set_next_choice(QString("v1 · %1 · %2")
                                    .arg(cloud_size_text(v1.size),
                                         cloud_time_text(QString::fromStdString(v1.created_at))));
    QSignalSpy refreshed(page_, &CloudSyncPage::refreshed);
    page_->show_versions(entry);
    QVERIFY(refreshed.wait(10000));
    QCOMPARE(dialogs::MessageBox::shown().last().title, QString("历史版本"));
    const auto files = tramelo::core::cloud_list_files(client());
    QCOMPARE(files.size(), std::size_t(1));
    // Restoring adds to the history and does not cut it back: "first" is 1, "second!" is 2, and
    // the restored copy of 1 becomes 3.
    QCOMPARE(files[0].version, std::int64_t(3));
    tramelo::test::TempDir got;
    tramelo::core::cloud_download_file(client(), files[0].id, "v.pds", got.str());
    QCOMPARE(tramelo::test::read_text(got.path() / "v.pds"), std::string("first"));
    QVERIFY(page_->log_lines().first().startsWith("↑ 恢复历史版本 v.pds v1"));
  }

  void login_dialog_checks_input_and_signs_in() {
    // The dialog is never run with exec(); the test calls its methods directly, and result() stays
    // 0 until a login accepts it.
    LoginDialog dialog(window_.get(), &client());
    dialog.show_code_panel();
    // The first has ten digits; the second has 11 characters, but one is a space. Both must be
    // refused before a request goes out, hence the check that the dialog is not busy.
    for (const char* phone : {"1381234567", "138 1234567"}) {
      dialogs::MessageBox::clear_shown();
      dialog.phone_edit()->setText(phone);
      dialog.send_code();
      QCOMPARE(dialogs::MessageBox::shown().size(), 1);
      QCOMPARE(dialogs::MessageBox::shown()[0].text, QString("请输入 11 位手机号"));
      QVERIFY(!dialog.busy());
    }

    dialog.phone_edit()->setText("13812345678");
    // One spy serves the three requests below, since each wait() looks for a further signal beyond
    // those already recorded.
    QSignalSpy done(&dialog, &LoginDialog::request_done);
    dialog.send_code();
    QVERIFY(done.wait(10000));
    QCOMPARE(dialog.sms_button()->text(), QString("60s 后重发"));
    QVERIFY(!dialog.sms_button()->isEnabled());
    // Fires the countdown by hand in place of waiting a minute. No event loop runs here, so real
    // ticks cannot slip in: 59 ticks take 60 down to 1, and the next one frees the button.
    for (int i = 0; i < 59; ++i) QMetaObject::invokeMethod(dialog.countdown_timer(), "timeout");
    QCOMPARE(dialog.sms_button()->text(), QString("1s 后重发"));
    QMetaObject::invokeMethod(dialog.countdown_timer(), "timeout");
    QCOMPARE(dialog.sms_button()->text(), QString("获取验证码"));
    QVERIFY(dialog.sms_button()->isEnabled());

    dialog.show_password_panel();
    // The spaces are deliberate: the login at the end succeeds only if they are dropped from the
    // account name.
    dialog.account_edit()->setText(" demo ");
    dialog.password_edit()->setText("wrong");
    dialogs::MessageBox::clear_shown();
    dialog.password_login();
    QCOMPARE(dialog.password_button()->text(), QString("登录中…"));
    QVERIFY(done.wait(10000));
    QCOMPARE(dialogs::MessageBox::shown().size(), 1);
    QCOMPARE(dialogs::MessageBox::shown()[0].kind, QString("warning"));
    QCOMPARE(dialog.password_button()->text(), QString("登 录"));
    QCOMPARE(dialog.result(), 0);
    QVERIFY(!client().logged_in());

    dialog.password_edit()->setText(tramelo::test::DEMO_PASSWORD);
    dialog.password_login();
    QVERIFY(done.wait(10000));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(client().logged_in());
  }

  // The avatar opens the menu; a click on it while open closes it without
  // reopening; signing out from the menu resets the title bar.
  void user_menu_opens_closes_and_signs_out() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    client().login(tramelo::test::DEMO_USER, tramelo::test::DEMO_PASSWORD);
    // Logging in through the client goes around the login dialog, so the title bar has to be
    // brought up to date by hand.
    window_->_update_login_ui();
    QPushButton* avatar = window_->title_bar()->user_btn();
    QTest::mouseClick(avatar, Qt::LeftButton);
    UserMenu* menu = account_->user_menu();
    QVERIFY(menu && menu->isVisible());
    QCOMPARE(menu->shown_name(), QString("demo"));
    QTest::mouseClick(avatar, Qt::LeftButton);
    QVERIFY(!menu->isVisible());
    // The click before closed the menu and had to leave it closed; a click after this pause is a
    // new one and must open it again.
    QTest::qWait(250);
    QTest::mouseClick(avatar, Qt::LeftButton);
    QVERIFY(menu->isVisible());
    QTest::mouseClick(menu->logout_button(), Qt::LeftButton);
    QVERIFY(!client().logged_in());
    QCOMPARE(avatar->text(), QString("👤"));
  }

  // Files copied into the watched folder within a moment start one sync, 3 s
  // after the last; that sync's own writes do not start another.
  void a_burst_of_changes_starts_one_sync() {
    client().login(tramelo::test::DEMO_USER, tramelo::test::DEMO_PASSWORD);
    // Uploaded before a folder is chosen, so the one sync has something to fetch as well: 3 up and
    // 1 down.
    upload("from_cloud.pds");
    choose_sync_folder(0);
    QCOMPARE(page_->watched_folders().size(), 1);
    QSignalSpy finished(page_, &CloudSyncPage::sync_finished);
    for (int i = 0; i < 3; ++i) {
      tramelo::test::write_text(sync_folder() / ("n" + std::to_string(i) + ".pds"), "x");
      // Runs the event loop between the writes, so the watcher can report them separately and
      // restart the quiet time.
      QTest::qWait(100);
    }
    QTRY_VERIFY(page_->debounce_active());
    env_->clock().sleep(2);  // still the quiet time
    // The virtual clock has moved, but timers act only when events are handled; this real wait
    // gives a sync started too early the chance to show.
    QTest::qWait(50);
    QCOMPARE(page_->sync_runs_started(), 0);
    // 2 + 1.5 = 3.5 virtual seconds, past the 3 s of quiet.
    env_->clock().sleep(1.5);
    QVERIFY(finished.wait(10000));
    QCOMPARE(page_->sync_runs_started(), 1);
    QVERIFY2(page_->status_label()->text().startsWith("同步完成 · 上传 3 · 下载 1"),
             qPrintable(page_->status_label()->text()));
    QVERIFY(fs::exists(sync_folder() / "from_cloud.pds"));
    QTest::qWait(200);  // the watcher's news of the sync's own writes
    // Longer than the quiet time, so a countdown started by the sync's own writes would have run
    // out and raised the count to 2.
    env_->clock().sleep(4);
    QTest::qWait(50);
    QCOMPARE(page_->sync_runs_started(), 1);
    QCOMPARE(page_->log_lines().filter("检测到文件变动").size(), 1);
  }

  void a_large_tree_is_watched_through_its_first_200_folders() {
    client().login(tramelo::test::DEMO_USER, tramelo::test::DEMO_PASSWORD);
    // With "s" and the sync folder itself this makes 502 folders, well over the limit. The top
    // folder must be among those kept, or files placed directly in it would go unnoticed.
    for (int i = 0; i < 500; ++i) fs::create_directories(sync_folder() / "s" / std::to_string(i));
    choose_sync_folder(0);
    const QStringList watched = page_->watched_folders();
    QCOMPARE(watched.size(), CloudSyncPage::MAX_WATCHED);
    QVERIFY(watched.contains(QString::fromStdString(sync_folder().string())));
    // A frequency above zero syncs at intervals, so saving it must drop the watches set up for
    // real time.
    tramelo::core::save_sync_settings({{"freq", 30}});
    page_->on_settings_saved();
    QVERIFY(page_->watched_folders().isEmpty());
  }

  void pausing_after_three_uploads_keeps_what_was_done() {
    client().login(tramelo::test::DEMO_USER, tramelo::test::DEMO_PASSWORD);
    choose_sync_folder(-1);
    for (int i = 0; i < 6; ++i)
      tramelo::test::write_text(sync_folder() / ("p" + std::to_string(i) + ".pds"), "x");
    QSignalSpy finished(page_, &CloudSyncPage::sync_finished);
    page_->sync_now();
    // Taken before the event loop runs again, while the slot still holds the task that sync_now()
    // has just started.
    TaskThread* task = window_->shared_slot()->current();
    QVERIFY(task);
    // On the worker: once the third upload reported its result, pause.
    auto third_started = std::make_shared<std::atomic<bool>>(false);
    connect(
        task, &TaskThread::progress_text, task,
        [task, third_started](quint64, const QString& text) {
          // The text "上传 3/" announces the third upload; the next text that does not begin with
          // "上传" is its result. Cancelling there leaves exactly three done, whereas cancelling on
          // the announcement could stop the third. The direct connection matters: a queued one
          // would cancel after the worker had moved on.
          if (text.startsWith("上传 3/")) third_started->store(true);
          else if (third_started->load() && !text.startsWith("上传")) task->cancel();
        },
        Qt::DirectConnection);
    QVERIFY(finished.wait(10000));
    QCOMPARE(page_->status_label()->text(), QString("已暂停 · 上传 3 · 下载 0 · 最新 0 · 失败 0"));
    // A paused run does not count as a completed sync, so the time of the last sync stays unset.
    QCOMPARE(page_->settings().last_sync_ts, 0.0);
    QCOMPARE(tramelo::core::cloud_list_files(client()).size(), std::size_t(3));
  }

  // Emptying the sync folder would delete every cloud copy: the sync holds,
  // asks once, and automatic sync leaves that folder alone until a sync the
  // user starts is answered with a choice to act.
  void a_mass_deletion_waits_for_the_user() {
    client().login(tramelo::test::DEMO_USER, tramelo::test::DEMO_PASSWORD);
    choose_sync_folder(-1);
    for (int i = 0; i < 3; ++i)
      tramelo::test::write_text(sync_folder() / ("h" + std::to_string(i) + ".pds"), "x");
    QSignalSpy finished(page_, &CloudSyncPage::sync_finished);
    // This first run is needed: the files must have been synced once for their removal to count as
    // a deletion and not as files still to be fetched.
    page_->sync_now();
    QVERIFY(finished.wait(10000));
    for (int i = 0; i < 3; ++i) fs::remove(sync_folder() / ("h" + std::to_string(i) + ".pds"));

    dialogs::MessageBox::clear_shown();
    page_->sync_now();
    QVERIFY(finished.wait(10000));
    // The question may come after sync_finished, so the test keeps handling events until the box
    // has been recorded.
    QTRY_COMPARE(dialogs::MessageBox::shown().size(), 1);  // headless: answered No
    QCOMPARE(dialogs::MessageBox::shown()[0].title, QString("同步删除确认"));
    QVERIFY(dialogs::MessageBox::shown()[0].text.contains("云端 3 个文件"));
    QVERIFY(page_->status_label()->text().contains("待确认删除"));
    const int runs = page_->sync_runs_started();
    tramelo::core::save_sync_settings({{"freq", 10}});
    page_->on_settings_saved();  // starts one sync: the user asked for it
    QVERIFY(finished.wait(10000));
    QTRY_COMPARE(dialogs::MessageBox::shown().size(), 2);
    page_->auto_trigger();  // held: automatic sync stays away
    // The one extra run is that of on_settings_saved(); auto_trigger() added none because the
    // folder is held. Two answers of No have left the three cloud copies alone.
    QCOMPARE(page_->sync_runs_started(), runs + 1);
    QCOMPARE(tramelo::core::cloud_list_files(client()).size(), std::size_t(3));

    // The way back: what the folder lost comes back from the cloud.
    dialogs::MessageBox::set_next_choice("从云端恢复本地文件");
    page_->sync_now();
    QVERIFY(finished.wait(10000));  // held again, answered with the restore
    QVERIFY(finished.wait(10000));  // the restoring run
    QCOMPARE(tramelo::core::cloud_list_files(client()).size(), std::size_t(3));
    for (int i = 0; i < 3; ++i)
      QVERIFY(fs::exists(sync_folder() / ("h" + std::to_string(i) + ".pds")));
    // Acting on the question is what releases the folder for automatic sync; the No answers did
    // not.
    QVERIFY(page_->held_folder().isEmpty());
  }

  void settings_dialog_shows_and_saves_the_frequency() {
    // 15 is not kept as an interval: the dialog shows it as real-time sync, and saving without a
    // change writes 0. The storage mode comes through as it was.
    tramelo::core::save_sync_settings({{"freq", 15}, {"storage_mode", "cloud_only"}});
    SyncSettingsDialog dialog(window_.get(), page_);
    QCOMPARE(dialog.frequency_box()->currentText(), QString("实时同步（推荐）"));
    QVERIFY(dialog.upload_only_button()->isChecked());
    dialog.save();
    const auto s = tramelo::core::get_sync_settings();
    QCOMPARE(s.freq, 0);
    QCOMPARE(s.storage_mode, std::string("cloud_only"));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(page_->log_lines().first(), QString("ℹ 同步设置已更新 实时监控已开启，文件变动自动同步"));
  }
};

// Built before main() starts, this adds a factory to app_tests(); the test object itself is made
// only when that factory is called.
static tramelo::test::RegisterAppTest<CloudPageTest> register_cloud_page_test;

#include "cloud_page_test.moc"
