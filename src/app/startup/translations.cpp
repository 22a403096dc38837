/*
 * Tries the folder beside the executable, then Qt's own, and installs the first translation that
 * loads.
 */
#include "app/startup/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "core/config/app_config.h"

namespace tramelo::app {

bool install_qt_translations(QCoreApplication& app) {
  // Owned by the application, because installTranslator takes no ownership and the translator must
  // outlive the call.
  auto* translator = new QTranslator(&app);
  const QString name = "qtbase_zh_CN";
  for (const QString& dir : {QCoreApplication::applicationDirPath() + "/translations",
                             QLibraryInfo::location(QLibraryInfo::TranslationsPath)}) {
    if (translator->load(name, dir)) {
      QCoreApplication::installTranslator(translator);
      return true;
    }
  }
  core::_slog("Qt translation " + name.toStdString() + " not found");
  delete translator;
  return false;
}

}  // namespace tramelo::app
