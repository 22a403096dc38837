#include "app/look/fonts.h"

#include <QFontDatabase>

namespace tramelo::app {

namespace {

// CJK faces found on Linux desktops, best first. WenQuanYi Micro Hei was
// designed after Microsoft YaHei's metrics and sits closest to it.
const QStringList& cjk_fallbacks() {
  static const QStringList list{"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Noto Sans SC",
                                "Source Han Sans SC", "Droid Sans Fallback"};
  return list;
}

QStringList installed(const QStringList& wanted) {
  const QStringList have = QFontDatabase().families();
  QStringList out;
  for (const QString& f : wanted)
    if (have.contains(f, Qt::CaseInsensitive)) out << f;
  return out;
}

}  // namespace

QStringList ui_font_families() {
  QStringList out{"Microsoft YaHei UI", "Microsoft YaHei"};
  out << installed(cjk_fallbacks());
  out << "Segoe UI";
  return out;
}

QString font_sans_css() {
  QStringList parts{"\"Microsoft YaHei\"", "\"Segoe UI\""};
  for (const QString& f : installed(cjk_fallbacks())) parts << "\"" + f + "\"";
  parts << "sans-serif";
  return parts.join(", ");
}

static QFont with_families(QFont f) {
  const QStringList families = ui_font_families();
  const QStringList have = installed(families);
  // setFamily decides the face on systems that ignore the list; pick the first
  // installed one there so Linux does not fall to a Latin-only default.
  f.setFamily(have.isEmpty() ? families.first() : have.first());
  f.setFamilies(families);
  return f;
}

QFont application_font() {
  QFont f = with_families(QFont());
  f.setPointSize(9);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

QFont ui_font_px(int pixel_size, int weight) {
  QFont f = with_families(QFont());
  f.setPixelSize(pixel_size);
  f.setWeight(weight);
  return f;
}

}  // namespace tramelo::app
