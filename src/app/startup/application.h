// Start-up of the program: single instance, crash logger, the Qt application
// with its style, font and style sheet, and the main window.
#pragma once

#include <QApplication>
#include <QRect>

namespace tramelo::app {

// The Qt application. An exception that escapes a slot, timer or event
// handler is caught here, at event dispatch, and written to the crash log as
// an "EXCEPT" block; the program keeps running.
class TrameloApplication : public QApplication {
 public:
  TrameloApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Style "Fusion", the application font, the check-mark picture, the style
// sheet and the window icon.
void setup_application(QApplication& app);

// The whole program; returns the process exit code.
int main(int argc, char** argv);

}  // namespace tramelo::app
