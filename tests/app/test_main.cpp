#include <QApplication>
#include <QTest>

#include "app/pages/viewer/library_page.h"
#include "app/startup/application.h"
#include "app_test.h"
#include "support/sim_env.h"

namespace tramelo::test {
std::vector<TestFactory>& app_tests() {
  static std::vector<TestFactory> tests;
  return tests;
}
}  // namespace tramelo::test

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  // The look and the window need a platform while the application is set up;
  // each test class installs its own afterwards.
  tramelo::test::SimEnv setup_env(false);
  tramelo::app::TrameloApplication app(argc, argv);
  tramelo::app::setup_application(app);
  // Windows under test start without the start-up library scan, which would
  // hold the shared slot and the toast; the viewer's tests switch it on.
  tramelo::app::LibraryPage::set_startup_scan_enabled(false);
  // TRAMELO_APP_TEST_CLASS=ViewerTest runs one class, whose functions can
  // then be named on the command line.
  const QByteArray only = qgetenv("TRAMELO_APP_TEST_CLASS");
  int failed = 0;
  for (const auto& make : tramelo::test::app_tests()) {
    auto test = make();
    if (!only.isEmpty() && only != test->metaObject()->className()) continue;
    failed += QTest::qExec(test.get(), argc, argv);
  }
  return failed == 0 ? 0 : 1;
}
