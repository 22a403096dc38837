// The context menu of a pattern file, shared by the viewer's cards and the
// large preview's canvas, and its three default actions.
//
//   QMenu* menu = build_pds_context_menu(this, path, copy_and_toast, {}, {});
//   menu->exec(global_pos);   // open location / open file: the defaults
//
// The file actions hand the path to Explorer or the shell's default handler
// as one argument; nothing goes through a command interpreter.
#pragma once

#include <QString>
#include <functional>

class QMenu;
class QWidget;

namespace tramelo::app {

using PdsAction = std::function<void(const QString& path)>;

// "📂 打开文件所在位置", "📄 打开花型文件（系统默认）", a separator,
// "🗐 复制文件路径". An action without a callback runs its default. The menu
// is parented to `parent` and deletes itself when closed.
QMenu* build_pds_context_menu(QWidget* parent, const QString& path, PdsAction on_copy = {},
                              PdsAction on_open_loc = {}, PdsAction on_open_file = {});

// Explorer with the file selected; when that cannot start, the containing
// folder in the default handler. Nothing for an empty or missing path.
void open_pds_location(const QString& path);
// The shell's default handler for the file. Nothing for an empty or missing
// path; failures are silent.
void open_pds_file(const QString& path);
// The path text on the system clipboard (an empty path puts empty text).
void copy_pds_path(const QString& path);

}  // namespace tramelo::app
