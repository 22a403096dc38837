// The workbench of the Windows program compiles a folder against the test CAD
// under Wine, through the page's own code path: folder load, compile button,
// the engine driving HxPDS.exe by window messages, the results on the rows.
// Runs from the deployed program folder (Qt DLLs and _internal beside it):
//   tramelo-wine-workbench.exe PATH\TO\HxPDS.exe
#include <QApplication>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "dialogs/message_box.h"
#include "app/pages/workbench/workbench_page.h"
#include "app/shell/main_window.h"
#include "app/startup/application.h"
#include "core/cad/discovery.h"
#include "core/cad/window_toolkit.h"
#include "core/config/app_config.h"
#include "core/patterns/folders.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "support/pds_fixtures.h"

using namespace tramelo;
using namespace tramelo::app;
namespace fs = std::filesystem;

namespace {

// Set by main from the command line before QTest runs, because initTestCase takes no arguments.
QString g_built_cad;
constexpr const char* CAD_HOME = "C:\\HENGQIANG\\HQPDS16(x64)";

// Ends every HxPDS.exe by image name, then polls the process list for up to 10 seconds until it is
// empty. The result of taskkill is not looked at, since with no CAD running it has nothing to end.
void kill_cad() {
  auto& p = platform::current();
  p.run_and_wait("taskkill", {"/F", "/IM", "HxPDS.exe"}, 10.0);
  platform::wait_until(p.clock(), [] { return core::hq_process_ids().empty(); }, 10.0, 0.05);
}

}  // namespace

class WorkbenchWineTest : public QObject {
  Q_OBJECT
  std::unique_ptr<MainWindow> window_;
  // Not owned: the page is looked up in window_ and must not be used after cleanupTestCase resets
  // that.
  WorkbenchPage* page_ = nullptr;

  // Keeps the event loop running while it polls, so the page's queued work can go on. Both the
  // slot and the page must be idle; false means `ms` ran out first.
  bool wait_idle(int ms) {
    return QTest::qWaitFor([&] { return !page_->slot()->is_running() && !page_->is_busy(); }, ms);
  }

 private slots:
  void initTestCase() {
    // The CAD where the program looks for it first, found afresh.
    const fs::path home = platform::u8path(CAD_HOME);
    // Creates the home folder as well, which the copy below needs.
    fs::create_directories(home / "CfgFiles");
    fs::copy_file(g_built_cad.toStdWString(), home / "HxPDS.exe",
                  fs::copy_options::overwrite_existing);
    // The temporary stream closes at the end of this statement, so the scheme is on disk before
    // the window is built.
    std::ofstream(home / "CfgFiles" / "a_scheme.cop") << "scheme a";
    kill_cad();
    core::update_config([](core::AppConfig& c) { c[core::HQ_EXE_CONFIG_KEY] = ""; });
    dialogs::MessageBox::set_headless(true);
    window_ = std::make_unique<MainWindow>();
    // The cast gives null for a missing page or one of another type, and the check below stops the
    // setup there.
    page_ = qobject_cast<WorkbenchPage*>(window_->page("workbench"));
    QVERIFY(page_);
    window_->show();
  }
  void cleanupTestCase() {
    window_.reset();
    kill_cad();
  }

  void compiles_a_folder_with_the_cad() {
    const fs::path dir = fs::path(platform::u8path(platform::current().temp_dir())) /
                         platform::u8path("tramelo-wine-workbench");
    // Output left by an earlier run could make the checks at the end pass without a compile.
    fs::remove_all(dir);
    std::vector<std::string> files;
    for (const char* stem : {"前片", "后片"})
      files.push_back(test::write_pds(dir / platform::u8path(std::string(stem) + ".pds"),
                                      test::typical_pattern()));
    page_->load_folder(QString::fromStdWString(dir.wstring()));
    // Rows are counted only after the load has finished.
    QVERIFY(wait_idle(30000));
    QCOMPARE(page_->rows().size(), 2);

    page_->do_compile();
    QVERIFY(wait_idle(180000));
    QVERIFY2(page_->status_text().startsWith("编译成功: 2/2个文件"),
             qPrintable(page_->status_text()));
    // Any of these three labels counts as success here; a row with another one fails and prints
    // it.
    for (auto* row : page_->rows())
      QVERIFY2(row->status() == "已编译" || row->status() == "保存修改" ||
                   row->status() == "已配比",
               qPrintable(row->status()));
    for (const auto& f : files) QVERIFY2(core::check_pds_compiled(f), f.c_str());
    // The compile itself must have ended the CAD, so this is checked before cleanupTestCase kills
    // it.
    QVERIFY(core::hq_process_ids().empty());
  }
};

int main(int argc, char** argv) {
  platform::init_default_platform();
  if (argc < 2) {
    std::fprintf(stderr, "usage: tramelo-wine-workbench PATH\\TO\\HxPDS.exe [QTest options]\n");
    return 2;
  }
  TrameloApplication app(argc, argv);
  setup_application(app);
  WorkbenchWineTest test;
  QStringList args = app.arguments();
  // Index 0 is the program name. Taking the path out keeps QTest from reading it as a test
  // function: {exe, path, "-v2"} becomes {exe, "-v2"}.
  g_built_cad = args.takeAt(1);
  return QTest::qExec(&test, args);
}

#include "workbench_wine_test.moc"
