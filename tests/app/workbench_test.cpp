// The workbench page end to end on the offscreen platform, with the simulated
// CAD in virtual time: folder loads and their guards, a compile with a
// machine-type change and yarn ratios, its undo, rename and USB send.
#include <QCheckBox>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <set>

#include "dialogs/message_box.h"
#include "app/pages/workbench/compile_settings_dialog.h"
#include "app/pages/workbench/workbench_page.h"
#include "app/shell/main_window.h"
#include "app/update/update_dialog.h"
#include "app/startup/translations.h"
#include "app_test.h"
#include "core/compile/backup.h"
#include "core/compile/engine.h"
#include "core/config/fs_util.h"
#include "core/update/signature.h"
#include "core/workbench/compile_journal.h"
#include "core/patterns/folders.h"
#include "core/patterns/pds_reader.h"
#include "demo_patterns.h"
#include "platform/sim/cad/cad_world.h"
#include "platform/sim/cad/install.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"
#include "support/update_server.h"
#include "platform/text.h"

using namespace tramelo;
using namespace tramelo::app;
namespace fs = std::filesystem;

class WorkbenchTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::SimEnv> env_;
  std::unique_ptr<MainWindow> window_;
  WorkbenchPage* page_ = nullptr;
  QStringList toasts_;

  bool wait_idle(int ms = 120000) {
    return QTest::qWaitFor([&] { return !page_->slot()->is_running() && !page_->is_busy(); }, ms);
  }
  QStringList statuses() const {
    QStringList out;
    for (auto* r : page_->rows()) out << r->status();
    return out;
  }
  QStringList names() const {
    QStringList out;
    for (auto* r : page_->rows()) out << r->entry().name;
    return out;
  }
  // With TRAMELO_WALK_SHOTS set to a folder, each step of the walk is saved
  // there as a picture of the window, for looking at by eye.
  void shot(const QString& name, bool keep_size = false) {
    const QString dir = qEnvironmentVariable("TRAMELO_WALK_SHOTS");
    if (dir.isEmpty()) return;
    if (!keep_size) window_->resize(1180, 740);
    QTest::qWait(50);
    window_->grab().save(dir + "/" + name + ".png");
  }
  QString flat_folder(const QString& name, int files) {
    const auto dir = env_->root() / name.toStdString();
    for (int i = 0; i < files; ++i)
      test::write_pds(dir / (std::string(1, char('A' + i)) + ".pds"), test::typical_pattern());
    return QString::fromStdString(dir.string());
  }

 private slots:
  void init() {
    env_ = std::make_unique<test::SimEnv>(true);
    platform::sim::cad::install_cad(env_->platform());
    dialogs::MessageBox::set_headless(true);
    dialogs::MessageBox::clear_shown();
    window_ = std::make_unique<MainWindow>();
    page_ = qobject_cast<WorkbenchPage*>(window_->page("workbench"));
    QVERIFY(page_);
    toasts_.clear();
    connect(page_, &WorkbenchPage::toasted, this, [this](const QString& t) { toasts_ << t; });
    window_->show();
  }
  void cleanup() {
    window_.reset();
    env_.reset();
  }

  void quick_successive_loads_leave_only_the_last_folder() {
    const QString a = flat_folder("A", 6), b = flat_folder("B", 2);
    page_->load_folder(a);
    page_->load_folder(b);
    QVERIFY(wait_idle());
    QStringList got = names();
    got.sort();
    QCOMPARE(got, (QStringList{"A.pds", "B.pds"}));
    for (auto* r : page_->rows()) QVERIFY(r->entry().path.startsWith(b));
    QCOMPARE(page_->subtitle_text(), QString("📁 %1 · 2 个PDS文件").arg(b));
    QCOMPARE(page_->status_text(), QString("✓ 已加载 2 个文件"));

    // Unchecked rows: the summary counts 0, the actions take all rows.
    page_->select_all_box()->setChecked(false);
    QCOMPARE(page_->status_text(), QString("✓ 已加载 2 个文件 · 选中 0 个"));
    QCOMPARE(page_->_target_paths().size(), 2);

    const QString empty = QString::fromStdString((env_->root() / "empty").string());
    fs::create_directories(empty.toStdString());
    page_->load_folder(empty);
    QVERIFY(wait_idle());
    QCOMPARE(page_->status_text(), QString("未找到PDS文件"));
  }

  void statuses_land_on_the_checked_row_and_loads_wait_for_a_compile() {
    const QString dir = flat_folder("ABC", 3);
    page_->load_folder(dir);
    QVERIFY(wait_idle());
    page_->rows()[0]->set_checked(false);
    page_->rows()[1]->set_checked(false);
    env_->platform().cad().set_scenario(page_->rows()[2]->entry().path.toStdString(), "slow-start");
    page_->do_compile();
    QVERIFY(page_->is_busy());
    QVERIFY(!page_->button("⚡ 自动编译")->isEnabled());
    QVERIFY(page_->button("🔄 刷新")->isEnabled());
    page_->load_folder(flat_folder("other", 1));  // refused before the page changes
    QCOMPARE(toasts_.last(), QString("有任务正在进行中，请稍候"));
    QCOMPARE(page_->folder(), dir);
    QVERIFY(wait_idle());
    QCOMPARE(statuses(), (QStringList{"待修改", "待修改", "已编译"}));
    QVERIFY(page_->status_text().startsWith("编译成功: 1/1个文件"));
    QVERIFY(!fs::exists(page_->_compile_backup_dir(dir).toStdString()));  // nothing changed
  }

  // A 120-character name and a preview at the smallest window: every value
  // starts under its header, nothing leaves the table, and a long status
  // never makes the page wider than the window.
  void columns_stay_under_their_headers_at_the_minimum_width() {
    const auto dir = env_->root() / "long";
    const std::string name = std::string(40, 'L') + "前片后片袖子领子" + std::string(72, 'x');
    test::write_pds(dir / (name + ".pds"), test::typical_pattern());
    test::write_pds(dir / "B.pds", test::typical_pattern());
    page_->load_folder(QString::fromStdString(dir.string()));
    QVERIFY(wait_idle());
    page_->find_edit()->setText("L");
    page_->set_status_text("无法保存 " + QString(300, QChar('p')) + "（文件可能正在 Excel 或 WPS 中打开，请关闭后重试）", true);
    window_->resize(MainWindow::MIN_WIDTH, MainWindow::MIN_HEIGHT);
    QTest::qWait(100);
    shot("0-long-name", true);
    QVERIFY(page_->width() <= window_->width());
    QVERIFY(page_->status_label()->mapTo(window_.get(), QPoint(page_->status_label()->width(), 0)).x() <=
            window_->width());
    QVERIFY(page_->button("📤 发送上机文件到U盘")->mapTo(window_.get(), QPoint(0, 0)).x() +
                page_->button("📤 发送上机文件到U盘")->width() <=
            window_->width());
    FileTableView* view = page_->table_view();
    QCOMPARE(view->rowHeight(0), 41);
    const int view_x = view->viewport()->mapTo(window_.get(), QPoint(0, 0)).x();
    for (int r = 0; r < page_->rows().size(); ++r) {
      for (int col = 0; col < 9; ++col) {
        const int header_x = page_->header_cell(col)->mapTo(window_.get(), QPoint(0, 0)).x();
        const QModelIndex index = view->model()->index(r, col);
        const QRect cell = view->content_rect(index);
        QVERIFY2(qAbs(view_x + cell.x() - header_x) <= 1,
                 qPrintable(QString("column %1: %2 vs %3").arg(col).arg(view_x + cell.x()).arg(header_x)));
        QVERIFY2(cell.right() < view->viewport()->width(), qPrintable(QString::number(col)));
        QVERIFY(view->visualRect(index).contains(cell.center()));
      }
    }
    const int long_index = page_->rows()[0]->entry().name.size() > 100 ? 0 : 1;
    QCOMPARE(view->model()->index(long_index, 2).data(Qt::ToolTipRole).toString(),
             QString::fromStdString(name + ".pds"));
    QVERIFY(page_->status_failed());
  }

  // The drawn cells answer the mouse as the widgets did: the check box, the
  // "查看" button (here on a file deleted since) and the row's menu target.
  void clicks_on_drawn_rows() {
    page_->load_folder(flat_folder("K", 3));
    QVERIFY(wait_idle());
    FileTableView* view = page_->table_view();
    QTest::qWait(50);
    const auto centre = [&](int row, int col) {
      return view->content_rect(view->model()->index(row, col)).center();
    };
    const QRect check = FileTableDelegate::check_rect(view->content_rect(view->model()->index(1, 0)));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, check.center());
    QVERIFY(!page_->rows()[1]->is_checked());
    QCOMPARE(page_->status_text(), QString("✓ 已加载 3 个文件 · 选中 2 个"));
    QCOMPARE(page_->_target_paths(), (QStringList{page_->rows()[0]->entry().path, page_->rows()[2]->entry().path}));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre(2, 2));  // the name: nothing
    QCOMPARE(page_->status_text(), QString("✓ 已加载 3 个文件 · 选中 2 个"));

    fs::remove(page_->rows()[2]->entry().path.toStdString());
    const QRect button = FileTableDelegate::button_rect(view->content_rect(view->model()->index(2, 8)), view->font());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button.center());
    QCOMPARE(toasts_.last(), QString("文件不存在（可能已移动）：C.pds"));

    // Statuses reach the drawn row through the row object the runs hold.
    QPointer<FileRow> row(page_->_row_by_path(page_->rows()[0]->entry().path));
    QVERIFY(row);
    row->set_status("编译超时");
    QCOMPARE(view->model()->index(0, 7).data().toString(), QString("编译超时"));
    page_->load_folder(page_->folder());
    QVERIFY(!row);  // a reload drops the old rows
    QVERIFY(wait_idle());
  }

  // The CAD missing (result 0) and a run that broke off (result -1) are
  // failures on the status line and in the toast, in the engine's words.
  void failed_runs_say_so() {
    // The CAD's schemes are listed before any folder is loaded.
    QVERIFY(page_->cop_list()->count() > 0);
    const QString dir = flat_folder("F", 1);
    page_->load_folder(dir);
    QVERIFY(wait_idle());
    fs::remove(env_->sim_root() / "C" / "HENGQIANG" / "HQPDS16(x64)" / "HxPDS.exe");
    page_->do_compile();
    QVERIFY(wait_idle());
    QCOMPARE(page_->status_text(), QString(core::CAD_NOT_FOUND_STATUS));
    QVERIFY(page_->status_failed());
    QCOMPARE(toasts_.last(), QString("自动编译失败: ") + core::CAD_NOT_FOUND_STATUS);

    core::WorkbenchBatchResult broke;
    broke.compiled = true;
    broke.compile_result = -1;
    broke.targets = 3;
    broke.engine_error = "自动编译失败: 模拟故障";
    page_->_show_compile_result(broke);
    QCOMPARE(page_->status_text(), QString("自动编译失败: 模拟故障"));
    QCOMPARE(toasts_.last(), QString("自动编译失败: 模拟故障"));
    broke.compile_result = 0;
    broke.engine_error.clear();
    page_->_show_compile_result(broke);
    QCOMPARE(page_->status_text(), QString("编译失败: 0/3个文件"));
    QVERIFY(page_->status_failed());
  }

  // A change value whose box is ticked is the user's: a folder load leaves it.
  void a_ticked_width_survives_a_folder_load() {
    auto* s = page_->settings();
    CompileSettingsValues v = s->values();
    v.mod_width = 99;
    s->set_values(v);
    page_->load_folder(flat_folder("W", 2));
    QVERIFY(wait_idle());
    QCOMPARE(s->values().mod_width, std::optional<int>(99));
    QVERIFY(page_->select_all_box()->isChecked());
    v.mod_width.reset();
    s->set_values(v);
    page_->refresh_folder();
    QVERIFY(wait_idle());
    QCOMPARE(s->width_value(), 52);  // the pattern's own width, now that the box is free
  }

  // Message boxes and file dialogs answer in Chinese: Qt's translation ships
  // beside the program and is loaded at start.
  void qt_dialog_buttons_are_chinese() {
    QVERIFY(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/translations/qtbase_zh_CN.qm"));
    QVERIFY(install_qt_translations(*QCoreApplication::instance()));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("取消"));
  }

  // A CAD that runs elevated stops the run: the final line says why in red
  // and never reads as a success; a file whose CAD would not start is
  // counted with its reason on a run that went on.
  void a_stopped_run_and_start_failures_stay_on_the_final_line() {
    const QString dir = flat_folder("E", 3);
    page_->load_folder(dir);
    QVERIFY(wait_idle());
    env_->platform().cad().set_scenario(page_->rows()[0]->entry().path.toStdString(), "elevated");
    page_->do_compile();
    QVERIFY(wait_idle());
    QVERIFY2(page_->status_text().startsWith("恒强正以管理员身份运行"), qPrintable(page_->status_text()));
    QVERIFY(!page_->status_text().contains("编译成功"));
    QVERIFY(page_->status_failed());
    // The files it never tried stay offered; a new run asks before it drops them.
    QVERIFY(page_->resume_button()->isVisible());
    QCOMPARE(page_->resume_button()->text(), QString("继续上次未完成的编译（已完成 0/3）"));
    dialogs::MessageBox::set_next_answer(QMessageBox::No);
    page_->do_compile();
    QVERIFY(!page_->long_task_running());
    QVERIFY(fs::exists(core::compile_journal_path()));

    env_->platform().cad().set_scenario(page_->rows()[0]->entry().path.toStdString(), "ok");
    env_->platform().cad().set_scenario(page_->rows()[0]->entry().path.toStdString(), "start-fails");
    dialogs::MessageBox::set_next_answer(QMessageBox::Yes);
    page_->do_compile();
    QVERIFY(wait_idle());
    QVERIFY2(page_->status_text().startsWith("编译成功: 2/3个文件"), qPrintable(page_->status_text()));
    QVERIFY2(page_->status_text().contains("1 个文件失败（无法启动恒强：需要以管理员身份运行（Windows 错误 740）"),
             qPrintable(page_->status_text()));
    QVERIFY(page_->status_failed());
  }

  // The undo puts back what the run changed, but not a file the user edited
  // after the compile: that one is named and left as it is.
  void undo_leaves_a_file_edited_after_the_compile() {
    const QString dir = flat_folder("U", 2);
    page_->load_folder(dir);
    QVERIFY(wait_idle());
    const std::string a = page_->rows()[0]->entry().path.toStdString();
    const std::string b = page_->rows()[1]->entry().path.toStdString();
    const auto before = core::get_pds_machine_info(a);
    auto* s = page_->settings();
    CompileSettingsValues v = s->values();
    v.mod_width = 72;
    s->set_values(v);
    page_->do_compile();
    QVERIFY(wait_idle());
    QCOMPARE(core::get_pds_machine_info(a).width, std::optional<std::uint32_t>(72));
    std::string edited;
    QVERIFY(core::read_file(b, edited));
    edited += "edited";
    std::string error;
    QVERIFY(core::atomic_write_file(b, edited, error));

    dialogs::MessageBox::set_next_answer(QMessageBox::Yes);
    page_->do_undo();
    QVERIFY(wait_idle());
    const QString edited_name = QString::fromStdString(fs::path(b).filename().string());
    QVERIFY2(page_->status_text().contains("以下文件在编译后已被修改，未撤回: " + edited_name),
             qPrintable(page_->status_text()));
    QVERIFY2(page_->status_text().startsWith("已撤回: 恢复1个文件"), qPrintable(page_->status_text()));
    QCOMPARE(core::get_pds_machine_info(a).width, before.width);
    std::string now;
    QVERIFY(core::read_file(b, now));
    QCOMPARE(now, edited);
  }

  // A run cut short left its journal: the page offers to go on, and going on
  // compiles only the files that had no outcome.
  void a_cut_run_is_offered_and_resumed() {
    const QString dir = flat_folder("R", 3);
    const auto files = core::find_pds_files(dir.toStdString());
    core::CompileJournal j;
    j.folder = dir.toStdString();
    j.files = files;
    j.done.resize(files.size());
    j.done[0] = core::FileReport{core::FileOutcome::compiled, {}, core::SaveBack::not_requested, {}};
    std::string error;
    QVERIFY(core::write_compile_journal(j, error));
    page_->_offer_resume();
    QVERIFY(page_->resume_button()->isVisible());
    QCOMPARE(page_->resume_button()->text(), QString("继续上次未完成的编译（已完成 1/3）"));
    shot("resume-offer");

    dialogs::MessageBox::set_next_choice("继续编译");
    page_->do_resume();
    QVERIFY(QTest::qWaitFor([&] { return page_->status_text().startsWith("编译成功"); }, 120000));
    QVERIFY(wait_idle());
    QCOMPARE(page_->status_text(), QString("编译成功: 3/3个文件"));  // the journal asked for no sheet
    QCOMPARE(statuses(), (QStringList{"待修改", "已编译", "已编译"}));
    QVERIFY(!fs::exists(core::compile_journal_path()));
    QVERIFY(!page_->resume_button()->isVisible());
  }

  // Files that share a name show their path in the folder; the others show
  // their name alone.
  void clashing_names_show_their_folder() {
    const fs::path root = env_->root() / "clash";
    test::write_pds(root / "x" / "后片.pds", test::typical_pattern());
    test::write_pds(root / "y" / "后片.pds", test::typical_pattern());
    test::write_pds(root / "y" / "袖子.pds", test::typical_pattern());
    page_->load_folder(QString::fromStdString(root.string()));
    QVERIFY(wait_idle());
    QStringList shown;
    for (const FileRow* r : page_->rows()) shown << r->entry().shown_name();
    QCOMPARE(shown, (QStringList{"x/后片.pds", "y/后片.pds", "袖子.pds"}));
  }

  // A run killed after its last file, while the workbooks were written: the
  // page offers the step that is left, and going on writes the machine sheet
  // without compiling anything again.
  void unwritten_workbooks_are_offered() {
    const QString dir = flat_folder("W", 2);
    const auto files = core::find_pds_files(dir.toStdString());
    core::CompileJournal j;
    j.folder = dir.toStdString();
    j.files = files;
    j.done.assign(files.size(), core::FileReport{core::FileOutcome::compiled, {}, core::SaveBack::not_requested, {}});
    j.machine_sheets = true;
    j.workbooks_pending = true;
    std::string error;
    QVERIFY(core::write_compile_journal(j, error));
    page_->_offer_resume();
    QVERIFY(page_->resume_button()->isVisible());
    QCOMPARE(page_->resume_button()->text(), QString("上机表和纱线配比表尚未生成"));

    const auto compiles_before = env_->platform().cad().compiles().size();
    dialogs::MessageBox::set_next_choice("生成表格");
    page_->do_resume();
    QVERIFY(QTest::qWaitFor([&] { return page_->status_text().startsWith("编译成功"); }, 120000));
    QVERIFY(wait_idle());
    QVERIFY2(page_->status_text().contains("上机表已生成"), qPrintable(page_->status_text()));
    QCOMPARE(env_->platform().cad().compiles().size(), compiles_before);
    QVERIFY(!fs::exists(core::compile_journal_path()));
  }

  // Without a tray the close button ends the program; during a compile it
  // asks first, and "否" keeps the run going.
  void closing_during_a_run_asks_first() {
    MainWindow::set_tray_probe([] { return false; });
    const QString dir = flat_folder("K", 1);
    page_->load_folder(dir);
    QVERIFY(wait_idle());
    env_->platform().cad().set_scenario(page_->rows()[0]->entry().path.toStdString(), "slow-start");
    page_->do_compile();
    QVERIFY(page_->long_task_running());
    dialogs::MessageBox::set_next_answer(QMessageBox::No);
    window_->close();
    QVERIFY(window_->isVisible());
    QVERIFY(wait_idle());
    QVERIFY(page_->status_text().startsWith("编译成功"));
    MainWindow::set_tray_probe(nullptr);
  }

  // "立即重启安装" quits the program: during a compile it asks first, as the
  // close button does, and "否" keeps both the run and the dialog.
  void installing_an_update_during_a_run_asks_first() {
    test::UpdateServer server;
    const std::string zip = platform::path_u8(env_->root() / "update-src.zip");
    test::write_zip(zip, {{"wefton/TrameloPro.exe", "MZ"}});
    const std::string bytes = test::read_text(platform::u8path(zip));
    server.set_file("/c.zip", bytes);
    server.set_file("/c.zip.sig", *core::sign_bytes(bytes, test::dev_signing_key()));
    core::UpdateInfo info;
    info.has_update = true;
    info.version = "2099.1.1.1";
    info.download_url = server.base() + "/c.zip";
    fs::create_directories(env_->root() / "wefton");
    UpdateDialog dialog(window_.get(), info, false);
    dialog.set_package_path(QString::fromStdString(platform::path_u8(env_->root() / "update.zip")));
    dialog.set_program_path(
        QString::fromStdString(platform::path_u8(env_->root() / "wefton" / "TrameloPro.exe")));
    bool launched = false;
    dialog.set_launcher([&](const core::UpdateScript&, std::string&) { return launched = true; });
    dialog.set_quit([] {});
    dialog.start_download();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.state() == UpdateDialog::State::Downloaded, 10000);

    const QString dir = flat_folder("U", 1);
    page_->load_folder(dir);
    QVERIFY(wait_idle());
    env_->platform().cad().set_scenario(page_->rows()[0]->entry().path.toStdString(), "slow-start");
    page_->do_compile();
    QVERIFY(page_->long_task_running());
    dialogs::MessageBox::set_next_answer(QMessageBox::No);
    dialog.apply_update();
    QVERIFY(!launched);
    QCOMPARE(dialog.state(), UpdateDialog::State::Downloaded);
    QVERIFY(wait_idle());
    QVERIFY(page_->status_text().startsWith("编译成功"));
  }

  void the_whole_road_of_a_compile() {
    std::string error;
    const auto root = env_->root() / "demo";
    demo::write_demo_tree(root.string(), error);
    const QString folder = QString::fromStdString(root.string());
    const auto files = core::find_pds_files(root.string());
    const auto before = core::get_pds_machine_info(files.front());
    std::set<std::string> compiled_before;
    for (const auto& f : files)
      if (core::check_pds_compiled(f)) compiled_before.insert(f);
    QVERIFY(compiled_before.size() < files.size());

    page_->load_folder(folder);
    QVERIFY(wait_idle());
    QCOMPARE(page_->rows().size(), static_cast<int>(files.size()));
    QVERIFY(!page_->rows().front()->thumb().isNull());
    shot("1-loaded");

    auto* s = page_->settings();
    CompileSettingsValues v = s->values();
    QVERIFY(v.auto_sheet);
    v.mod_machine = before.type == std::optional<std::string>("H2-2") ? "H3" : "H2-2";
    v.gen_yarn = true;
    s->set_values(v);
    const std::string new_type = s->values().mod_machine->toStdString();
    page_->_open_compile_settings();
    if (!qEnvironmentVariable("TRAMELO_WALK_SHOTS").isEmpty())
      s->grab().save(qEnvironmentVariable("TRAMELO_WALK_SHOTS") + "/1b-settings.png");
    s->close();
    page_->do_compile();
    QVERIFY(wait_idle(300000));
    QVERIFY2(page_->status_text().startsWith(QString("编译成功: %1/%1个文件").arg(files.size())),
             qPrintable(page_->status_text()));
    shot("2-compiled");
    for (const auto& st : statuses())
      QVERIFY2(st == "已编译" || st == "已配比" || st == "保存修改", qPrintable(st));
    QCOMPARE(core::get_pds_machine_info(files.front()).type, std::optional(new_type));
    const QString slot = page_->_compile_backup_dir(folder);
    QCOMPARE(page_->backup_dir(), slot);
    QVERIFY(fs::exists(slot.toStdString()));
    for (const auto& target : core::get_target_folders(root.string())) {
      const std::string name = fs::path(target).filename().string();
      QVERIFY2(fs::exists(fs::path(target) / (name + "恒强上机表.xlsx")), target.c_str());
      QVERIFY2(fs::exists(fs::path(target) / (name + "纱线配比表.xlsx")), target.c_str());
    }

    // Undo: asked first; "No" keeps everything.
    dialogs::MessageBox::set_next_answer(QMessageBox::No);
    page_->do_undo();
    QVERIFY(fs::exists(slot.toStdString()));
    dialogs::MessageBox::set_next_answer(QMessageBox::Yes);
    page_->do_undo();
    QCOMPARE(core::get_pds_machine_info(files.front()), before);
    QVERIFY(!fs::exists(slot.toStdString()));
    // The undo's message is what stays once the reload has ended.
    QVERIFY(wait_idle());
    // Only the files the run changed are put back (a file that already had
    // the new machine type was not changed); none was edited since.
    QVERIFY2(page_->status_text().startsWith("已撤回: 恢复"), qPrintable(page_->status_text()));
    QVERIFY2(!page_->status_text().contains("未撤回"), qPrintable(page_->status_text()));
    // Nothing compiled from the undone change is left to send to a machine.
    for (const auto& f : files)
      QVERIFY2(core::check_pds_compiled(f) == (compiled_before.count(f) > 0), f.c_str());
    shot("3-undone");
    page_->do_undo();
    QCOMPARE(toasts_.last(), QString("没有可撤回的备份"));

    // Rename across the pattern and its compile results, then undo.
    page_->find_edit()->setText("前片");
    page_->replace_edit()->setText("前幅");
    FileRow* row = page_->_row_by_name("前片.pds");
    QVERIFY(row);
    QCOMPARE(row->preview_text(), QString("前幅.pds"));
    const fs::path dir = fs::path(row->entry().path.toStdString()).parent_path();
    page_->do_rename_action();
    QCOMPARE(row->entry().name, QString("前幅.pds"));
    QCOMPARE(row->status(), QString("已改名"));
    for (auto* r : page_->rows())  // every row follows its own file
      QVERIFY2(QFileInfo::exists(r->entry().path), qPrintable(r->entry().path));
    shot("4-renamed");
    QVERIFY(fs::exists(dir / "前幅.pds") && fs::exists(dir / "前幅.HCD"));
    QVERIFY(toasts_.last().startsWith("改名成功: "));
    page_->undo_rename();
    QVERIFY(fs::exists(dir / "前片.pds") && fs::exists(dir / "前片.HCD"));
    QCOMPARE(row->status(), QString("待修改"));
    page_->undo_rename();
    QCOMPARE(toasts_.last(), QString("没有可撤回的改名"));

    // USB: none attached, then one.
    page_->send_usb();
    QCOMPARE(dialogs::MessageBox::shown().last().text, QString("未检测到U盘"));
    env_->platform().set_removable('E');
    page_->send_usb();
    QVERIFY(wait_idle());
    QCOMPARE(dialogs::MessageBox::shown().last().title, QString("发送完成"));
    QVERIFY(fs::exists(env_->sim_root() / "E" / "前片.HCD"));
    QVERIFY(page_->status_text().startsWith("U盘 E:/ 发送完成 成功: "));
    shot("5-usb");
  }
};

static test::RegisterAppTest<WorkbenchTest> register_workbench_test;

#include "workbench_test.moc"
