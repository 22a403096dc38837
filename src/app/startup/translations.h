// Qt's own texts in Chinese: the buttons of message boxes and file dialogs
// ("是", "取消", ...). The translation ships in "translations" beside the
// executable; Qt's installed copy serves when it is missing.
#pragma once

class QCoreApplication;

namespace tramelo::app {

// Loads "qtbase_zh_CN" into the application. False when no copy was found
// (Qt's English texts then stay).
bool install_qt_translations(QCoreApplication& app);

}  // namespace tramelo::app
