/*
 * Draws the program's small pictures with QPainter and finds picture files by trying the
 * compiled-in resources, then the _internal folder, then the program folder. The drawn pictures
 * need no file; make_pds_icon_pixmap prefers a file and falls back to the drawn tile. Its file
 * search runs once, and the result, found or not, stays in a static cache that
 * detail::reset_pds_icon_cache empties.
 */
#include "app/look/pixmaps.h"

#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <optional>

#include "app/look/fonts.h"
#include "app/look/palette.h"
#include "core/config/app_config.h"

namespace tramelo::app {

QString find_resource_file(const QString& name) {
  const QString app = QString::fromStdString(core::get_app_dir());
  const QString candidates[] = {":/tramelo/" + name, QDir(app).filePath("_internal/" + name),
                                QDir(app).filePath(name)};
  for (const QString& c : candidates)
    if (QFileInfo::exists(c)) return c;
  return {};
}

QPixmap make_avatar_pixmap(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(BRAND));
  p.drawEllipse(0, 0, size, size);
  // The figure is laid out on a 28-unit grid and d scales it: at size 56, d is 2 and the head's
  // centre lands at (28, 20.4) with radius 8.6.
  const qreal d = size / 28.0;
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(14 * d, 10.2 * d), 4.3 * d, 4.3 * d);
  QPainterPath body({5.5 * d, 21.8 * d});
  body.cubicTo({6.5 * d, 13.8 * d}, {21.5 * d, 13.8 * d}, {22.5 * d, 21.8 * d});
  body.closeSubpath();
  p.drawPath(body);
  return pm;
}

QPixmap make_cloud_pixmap() {
  QPixmap pm(36, 28);
  pm.fill(Qt::transparent);
  {
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath cloud;
    cloud.addEllipse(6, 10, 16, 16);
    cloud.addEllipse(17, 6, 14, 14);
    cloud.addEllipse(18, 14, 14, 14);
    cloud.addRoundedRect(5, 15, 28, 7, 3.5, 3.5);
    // The shapes overlap, and under the default odd-even rule those overlaps could become holes;
    // winding fill makes simplified() merge them into one outline.
    cloud.setFillRule(Qt::WindingFill);
    p.fillPath(cloud.simplified(), QColor(BRAND));
  }
  return pm.scaled(18, 14, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap make_pds_fallback_pixmap(int size) {
  constexpr qreal ratio = 2.0;
  QPixmap pm(qRound(size * ratio), qRound(size * ratio));
  // Set before the painter opens, so the drawing below uses logical units: size 40 gives 80 by 80
  // pixels but coordinates from 0 to 40.
  pm.setDevicePixelRatio(ratio);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(Qt::NoPen);
  QLinearGradient grad(0, 0, 0, size);
  grad.setColorAt(0, QColor("#2563EB"));
  grad.setColorAt(1, QColor("#7C3AED"));
  p.setBrush(grad);
  p.drawRoundedRect(QRectF(0, 0, size, size), 8, 8);
  // Two faint bars near the bottom suggest the rows of a knitted panel.
  const qreal bar_h = std::max<qreal>(2.0, 2.0 / ratio);  // 2 high, never under 2 pixels
  p.setBrush(QColor(255, 255, 255, 55));
  for (const int above_bottom : {10, 6})
    p.drawRoundedRect(QRectF(4, size - above_bottom, size - 8, bar_h), 4, 4);
  QFont f = ui_font_px(std::max(1, qRound(size * 0.6)), QFont::Bold);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, "H");
  return pm;
}

namespace {
std::optional<QPixmap>& pds_icon_cache() {
  // An empty optional means not searched yet; a null pixmap inside it means searched without
  // success.
  static std::optional<QPixmap> cache;
  return cache;
}
}  // namespace

void detail::reset_pds_icon_cache() { pds_icon_cache().reset(); }

QPixmap make_pds_icon_pixmap(int size) {
  auto& cache = pds_icon_cache();
  if (!cache) {
    cache = QPixmap();
    const QString app = QString::fromStdString(core::get_app_dir());
    for (const QString& c :
         {QString(":/tramelo/hxpds_icon.png"), QDir(app).filePath("_internal/hxpds_icon.png"),
          QDir(app).filePath("hxpds_icon.png")}) {
      QPixmap loaded(c);
      // A file that exists but cannot be decoded also loads as null, so the search moves on to the
      // next place.
      if (!loaded.isNull()) {
        cache = loaded;
        break;
      }
    }
  }
  if (cache->isNull()) return make_pds_fallback_pixmap(size);
  constexpr qreal ratio = 2.0;
  const int px = qRound(size * ratio);
  QPixmap pm(px, px);
  pm.fill(Qt::transparent);
  const QPixmap scaled = cache->scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  {
    QPainter p(&pm);
    p.drawPixmap((px - scaled.width()) / 2, (px - scaled.height()) / 2, scaled);
  }
  // Set last, because the centring above counts in device pixels: at size 40 a 100 by 50 source
  // becomes 80 by 40 and is drawn at (0, 20).
  pm.setDevicePixelRatio(ratio);
  return pm;
}

QIcon app_icon() {
  const QString path = find_resource_file("icon_final.ico");
  return path.isEmpty() ? QIcon() : QIcon(path);
}

}  // namespace tramelo::app
