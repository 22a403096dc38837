#include "app/startup/application.h"

#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaEnum>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/look/fonts.h"
#include "app/look/pixmaps.h"
#include "app/look/style_sheet.h"
#include "app/shell/main_window.h"
#include "app/startup/crash_logger.h"
#include "app/startup/single_instance.h"
#include "app/startup/start_checks.h"
#include "app/startup/translations.h"
#include "app/tasks/task_thread.h"
#include "core/config/app_config.h"
#include "platform/platform.h"

static void init_resources() { Q_INIT_RESOURCE(tramelo); }

namespace tramelo::app {

TrameloApplication::TrameloApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TrameloApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    const ErrorText e = describe_current_exception();
    const char* event_name = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
    std::string where = "while handling ";
    where += event_name ? event_name : std::to_string(static_cast<int>(event->type()));
    if (receiver) {
      where += " for ";
      where += receiver->metaObject()->className();
      if (!receiver->objectName().isEmpty())
        where += " \"" + receiver->objectName().toStdString() + "\"";
    }
    write_crash_block("EXCEPT", e.type + ": " + e.message + "\n" + where + "\n" + core::stack_section());
    return false;
  }
}

void setup_application(QApplication& app) {
  init_resources();
  app.setStyle(QStyleFactory::create("Fusion"));
  app.setFont(application_font());
  const QString resource_dir = QString::fromStdString(core::get_internal_dir());
  app.setStyleSheet(app_style_sheet(ensure_check_png(resource_dir)));
  install_placeholder_colour(app);
  const QIcon icon = app_icon();
  if (!icon.isNull()) app.setWindowIcon(icon);
  app.setApplicationName(core::APP_NAME);
  app.setQuitOnLastWindowClosed(false);  // closing hides to the tray
  install_qt_translations(app);
}

int main(int argc, char** argv) {
  platform::init_default_platform();
  MutexClaim claim = _try_acquire_mutex();
  if (!claim.first) {
    _wake_existing_instance();
    return 0;
  }
  _install_crash_logger();

  QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
  std::vector<std::string> added;
  std::vector<char*> args = qt_arguments(argc, argv, added);
  int qt_argc = static_cast<int>(args.size()) - 1;
  TrameloApplication app(qt_argc, args.data());
  setup_application(app);
  if (const auto problem = app_dir_write_problem(QString::fromStdString(core::get_app_dir()))) {
    core::_slog(problem->toStdString());
    QMessageBox::warning(nullptr, core::APP_NAME, *problem);
  }

  // An update waits for this file to go before it touches the program folder.
  hold_program_running_mark();

  int code = 0;
  {
    MainWindow window;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) window.setGeometry(MainWindow::centered_geometry(screen->availableGeometry()));
    window.show();
    // Shown: a new version confirms its start to the update that put it
    // here; the old one, put back, says why the update failed.
    QTimer::singleShot(0, &window, [&window] { report_update_result(&window); });
    code = app.exec();
    // Going away from here on: a new start must show its own window.
    _release_mutex(claim);
  }
  // A task that did not stop in time still runs; ending the process here
  // keeps it from touching objects that static destruction takes away.
  if (TaskThread::running_count() > 0) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace tramelo::app
