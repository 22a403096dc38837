// Font families of the look, with fallbacks for systems without the Windows
// fonts. Needs a QGuiApplication (the font database).
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace tramelo::app {

// "Microsoft YaHei UI", then the installed CJK families this program knows to
// look good, then the sans families of FONT_SANS. The first entry installed
// is what Qt uses; Windows always has the first.
QStringList ui_font_families();

// FONT_SANS as a style-sheet family list, with installed CJK fallbacks
// inserted before the generic "sans-serif".
QString font_sans_css();

// The application font: "Microsoft YaHei UI" (or its fallback), 9 points,
// full hinting.
QFont application_font();

// A font of the first installed family of `ui_font_families()` at `pixel_size`.
QFont ui_font_px(int pixel_size, int weight = QFont::Normal);

}  // namespace tramelo::app
