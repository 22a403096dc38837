// Pictures the program draws itself, so that every place using them works
// without any picture file.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tramelo::app {

// A white head-and-shoulders figure on a brand disc.
QPixmap make_avatar_pixmap(int size = 28);
// A brand-coloured cloud, 18 × 14, for the cloud backup navigation entry.
QPixmap make_cloud_pixmap();
// The CAD's own icon from "hxpds_icon.png" when that file is found (looked up
// once per run), else a drawn "H" tile. `size` is logical; drawn at ratio 2.
QPixmap make_pds_icon_pixmap(int size = 40);
// The drawn "H" tile alone.
QPixmap make_pds_fallback_pixmap(int size = 40);

// The program icon from "icon_final.ico"; null when the file is missing.
QIcon app_icon();

// The first of: the program's resource files, {app}/_internal, {app}, that
// holds `name`; empty when none does.
QString find_resource_file(const QString& name);

namespace detail {
// Forgets the cached "hxpds_icon.png" lookup (tests change folders).
void reset_pds_icon_cache();
}  // namespace detail

}  // namespace tramelo::app
