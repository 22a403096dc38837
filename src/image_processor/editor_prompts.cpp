/*
 * Sends message boxes and file dialogs either to Qt's modal functions or, while headless, to
 * process-wide state. That state is the switch, one queued file name and a list of recorded boxes,
 * so it carries over from one test to the next until it is reset.
 */
#include "image_processor/editor_prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace tramelo::image_processor {

namespace {
bool g_headless = false;
QString g_next_file;
// The list is built on first use, so it doesn't depend on the initialisation order of other
// globals.
QList<EditorPrompts::Shown>& shown_list() {
  static QList<EditorPrompts::Shown> list;
  return list;
}
// A queued name answers one dialog only; the next one gets an empty string, the same as a cancel.
QString take_next_file() {
  QString f = g_next_file;
  g_next_file.clear();
  return f;
}
}  // namespace

void EditorPrompts::information(QWidget* parent, const QString& title, const QString& text) {
  if (g_headless) {
    shown_list().append({"information", title, text});
    return;
  }
  QMessageBox::information(parent, title, text);
}

void EditorPrompts::warning(QWidget* parent, const QString& title, const QString& text) {
  if (g_headless) {
    shown_list().append({"warning", title, text});
    return;
  }
  QMessageBox::warning(parent, title, text);
}

QString EditorPrompts::open_file(QWidget* parent, const QString& title, const QString& filter) {
  if (g_headless) return take_next_file();
  return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QString EditorPrompts::save_file(QWidget* parent, const QString& title, const QString& proposed,
                                 const QString& filters) {
  if (g_headless) return take_next_file();
  return QFileDialog::getSaveFileName(parent, title, proposed, filters);
}

void EditorPrompts::set_headless(bool headless) { g_headless = headless; }
void EditorPrompts::set_next_file(const QString& path) { g_next_file = path; }
const QList<EditorPrompts::Shown>& EditorPrompts::shown() { return shown_list(); }
void EditorPrompts::clear_shown() { shown_list().clear(); }

}  // namespace tramelo::image_processor
