// The application-wide style sheet: widgets are styled by type and by object
// name ("TitleBar", "BtnBrand", ...), so a page only names its widgets.
#pragma once

#include <QString>

namespace tramelo::app {

// The whole style sheet. `check_png` is the white check-mark picture used by
// checked check boxes (any separators; it is written with forward slashes).
QString app_style_sheet(const QString& check_png);

// Path of "tramelo_check_white.png" in the user's temporary folder (TEMP, or
// the resource folder `fallback_dir` when TEMP is not set).
QString check_png_path(const QString& fallback_dir);

// Writes the check-mark picture when the file is missing; returns its path.
// Later starts reuse the file. Needs a QGuiApplication.
QString ensure_check_png(const QString& fallback_dir);

}  // namespace tramelo::app
