// The workbench page end to end on the offscreen platform, with the simulated
// CAD in virtual time: folder loads and their guards, a compile with a
// machine-type change and yarn ratios, its undo, rename and USB send.
#include <QCheckBox>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "app/dialogs/message_box.h"
#include "app/pages/workbench/compile_settings_dialog.h"
#include "app/pages/workbench/workbench_page.h"
#include "app/shell/main_window.h"
#include "app_test.h"
#include "core/compile/backup.h"
#include "core/patterns/folders.h"
#include "core/patterns/pds_reader.h"
#include "demo_patterns.h"
#include "platform/sim/cad/cad_world.h"
#include "platform/sim/cad/install.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"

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
  void shot(const QString& name) {
    const QString dir = qEnvironmentVariable("TRAMELO_WALK_SHOTS");
    if (dir.isEmpty()) return;
    window_->resize(1180, 740);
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
    MessageBox::set_headless(true);
    MessageBox::clear_shown();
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
    page_->rows()[0]->check()->setChecked(false);
    page_->rows()[1]->check()->setChecked(false);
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

  void the_whole_road_of_a_compile() {
    std::string error;
    const auto root = env_->root() / "demo";
    demo::write_demo_tree(root.string(), error);
    const QString folder = QString::fromStdString(root.string());
    const auto files = core::find_pds_files(root.string());
    const auto before = core::get_pds_machine_info(files.front());

    page_->load_folder(folder);
    QVERIFY(wait_idle());
    QCOMPARE(page_->rows().size(), static_cast<int>(files.size()));
    QVERIFY(!page_->rows().front()->thumb()->pixmap(Qt::ReturnByValue).isNull());
    shot("1-loaded");

    auto* s = page_->settings();
    QVERIFY(s->auto_sheet->isChecked());
    s->mod_machine->setChecked(true);
    QVERIFY(s->select_machine(before.type == std::optional<std::string>("H2-2") ? "H3" : "H2-2"));
    const std::string new_type =
        CompileSettingsDialog::machine_id_of(s->machine_list->currentText()).toStdString();
    s->gen_yarn->setChecked(true);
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
    MessageBox::set_next_answer(QMessageBox::No);
    page_->do_undo();
    QVERIFY(fs::exists(slot.toStdString()));
    MessageBox::set_next_answer(QMessageBox::Yes);
    page_->do_undo();
    QCOMPARE(page_->status_text(), QString("已撤回: 恢复%1个文件").arg(files.size()));
    QCOMPARE(core::get_pds_machine_info(files.front()), before);
    QVERIFY(!fs::exists(slot.toStdString()));
    QVERIFY(wait_idle());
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
    QCOMPARE(MessageBox::shown().last().text, QString("未检测到U盘"));
    env_->platform().set_removable('E');
    page_->send_usb();
    QVERIFY(wait_idle());
    QCOMPARE(MessageBox::shown().last().title, QString("发送完成"));
    QVERIFY(fs::exists(env_->sim_root() / "E" / "前片.HCD"));
    QVERIFY(page_->status_text().startsWith("U盘 E:/ 发送完成 成功: "));
    shot("5-usb");
  }
};

static test::RegisterAppTest<WorkbenchTest> register_workbench_test;

#include "workbench_test.moc"
