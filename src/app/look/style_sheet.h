// The application-wide style sheet: widgets are styled by type and by object
// name ("TitleBar", "BtnBrand", ...), so a page only names its widgets.
#pragma once

#include <QString>

class QApplication;

namespace tramelo::app {

// The whole style sheet. `check_png` is the white check-mark picture used by
// checked check boxes (any separators; it is written with forward slashes).
QString app_style_sheet(const QString& check_png);

// A style sheet's `color` also paints the placeholder of an empty field, which
// then looks filled. This keeps every field's placeholder in TEXT_LIGHT,
// however its style sheet changes.
void install_placeholder_colour(QApplication& app);

// Path of "tramelo_check_white.png" in the user's temporary folder (TEMP, or
// the resource folder `fallback_dir` when TEMP is not set).
QString check_png_path(const QString& fallback_dir);

// Writes the check-mark picture when the file is missing; returns its path.
// Later starts reuse the file. Needs a QGuiApplication.
QString ensure_check_png(const QString& fallback_dir);

}  // namespace tramelo::app
