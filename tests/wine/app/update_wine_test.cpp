// The program's own apply step under Wine: a main window's update dialog
// downloads the package the reference server offers (the address in
// config.json), verifies it and, on "立即重启安装", writes and starts the
// update script and quits, as the program does. Runs from an installed
// program folder ({root}\wefton, Qt DLLs beside it), which the script then
// replaces once this process has ended (scripts/test-stages/10-mingw.sh):
//   tramelo-wine-update.exe [QTest options]
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/shell/main_window.h"
#include "app/startup/application.h"
#include "app/update/update_dialog.h"
#include "core/update/version_check.h"
#include "dialogs/message_box.h"
#include "platform/platform.h"

using namespace tramelo;
using namespace tramelo::app;

class UpdateWineTest : public QObject {
  Q_OBJECT
 private slots:
  void applies_the_update_from_the_dialog() {
    dialogs::MessageBox::set_headless(true);
    MainWindow window;
    window.show();
    const auto info = core::check_server_update();
    QVERIFY2(info && info->has_update, "the server offers no newer version");
    UpdateDialog dialog(&window, *info, false);
    // This test stands in for the program in its folder.
    dialog.set_program_path(QCoreApplication::applicationDirPath() + "/TrameloPro.exe");
    bool quit = false;
    dialog.set_quit([&] { quit = true; });
    dialog.show();
    QTest::mouseClick(dialog.action_button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.state() == UpdateDialog::State::Downloaded, 120000);
    QCOMPARE(dialog.action_button()->text(), QString("立即重启安装"));
    QTest::mouseClick(dialog.action_button(), Qt::LeftButton);
    // Started and quitting: the script waits for this process to end.
    QVERIFY2(quit, qPrintable(dialog.status_label()->text()));
  }
};

int main(int argc, char** argv) {
  platform::init_default_platform();
  TrameloApplication app(argc, argv);
  setup_application(app);
  UpdateWineTest test;
  return QTest::qExec(&test, app.arguments());
}

#include "update_wine_test.moc"
