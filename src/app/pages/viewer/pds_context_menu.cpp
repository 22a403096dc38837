#include "app/pages/viewer/pds_context_menu.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>

#include "app/look/palette.h"
#include "platform/platform.h"

namespace tramelo::app {

namespace {

QString menu_style() {
  return QString(
             "QMenu { background: %1; border: 1px solid %2; border-radius: 6px; padding: 4px;"
             " color: %3; font-size: 12px; }"
             "QMenu::item { padding: 6px 20px; border-radius: 4px; }"
             "QMenu::item:selected { background: %4; color: white; }"
             "QMenu::separator { height: 1px; background: %2; margin: 4px 6px; }")
      .arg(SURFACE, BORDER, TEXT_MUTED, BRAND);
}

bool exists(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

}  // namespace

void open_pds_location(const QString& path) {
  if (!exists(path)) return;
  auto& p = platform::current();
  try {
    if (p.explorer_select(path.toStdString())) return;
    p.shell_open(QFileInfo(path).absolutePath().toStdString());
  } catch (...) {
    // A file action that fails has nothing useful to say; the user sees that
    // no window opened.
  }
}

// There is deliberately no fallback through a command processor: a path is
// data, and "cmd /c start" would read parts of it as commands.
void open_pds_file(const QString& path) {
  if (!exists(path)) return;
  try {
    platform::current().shell_open(path.toStdString());
  } catch (...) {
    // Silent, as above.
  }
}

void copy_pds_path(const QString& path) {
  if (QClipboard* clip = QApplication::clipboard()) clip->setText(path);
}

QMenu* build_pds_context_menu(QWidget* parent, const QString& path, PdsAction on_copy,
                              PdsAction on_open_loc, PdsAction on_open_file) {
  auto* menu = new QMenu(parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setStyleSheet(menu_style());
  auto pick = [path](PdsAction given, void (*fallback)(const QString&)) {
    return [path, given = std::move(given), fallback] {
      if (given)
        given(path);
      else
        fallback(path);
    };
  };
  QObject::connect(menu->addAction("📂 打开文件所在位置"), &QAction::triggered, menu,
                   pick(std::move(on_open_loc), &open_pds_location));
  QObject::connect(menu->addAction("📄 打开花型文件（系统默认）"), &QAction::triggered, menu,
                   pick(std::move(on_open_file), &open_pds_file));
  menu->addSeparator();
  QObject::connect(menu->addAction("🗐 复制文件路径"), &QAction::triggered, menu,
                   pick(std::move(on_copy), &copy_pds_path));
  return menu;
}

}  // namespace tramelo::app
