/*
 * Shows message boxes and file dialogs, or answers for them from one shared set of prepared
 * answers. A box that returns an answer goes through the same steps: use the prepared answer if
 * there is one, else give the cancelling answer when headless, else open the real Qt dialog. The
 * message boxes are also recorded before any of this, so the record holds them whether or not they
 * appeared; the file dialogs are not recorded.
 */
#include "dialogs/message_box.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>

namespace tramelo::dialogs {

namespace {

// Each prepared answer is a single slot, not a queue: setting it twice before a box opens keeps
// only the second. An unset slot differs from one holding an empty text, which stands for a
// cancel.
struct Seams {
  std::optional<QMessageBox::StandardButton> next_answer;
  std::optional<QString> next_choice;
  std::optional<QString> next_directory;
  std::optional<QString> next_file_name;
  std::optional<QStringList> next_files;
  bool headless = false;
  QList<MessageBox::Shown> shown;
};

// Created at the first call and kept until the program ends, so state set by one test is still
// there for the next. Access is not locked.
Seams& seams() {
  static Seams s;
  return s;
}

}  // namespace

// Leaves a prepared answer untouched, so it waits for the next question or save box.
void MessageBox::information(QWidget* parent, const QString& title, const QString& text) {
  seams().shown.push_back({"information", title, text});
  if (!seams().headless) QMessageBox::information(parent, title, text);
}

void MessageBox::warning(QWidget* parent, const QString& title, const QString& text) {
  seams().shown.push_back({"warning", title, text});
  if (!seams().headless) QMessageBox::warning(parent, title, text);
}

QMessageBox::StandardButton MessageBox::question(QWidget* parent, const QString& title,
                                                 const QString& text) {
  seams().shown.push_back({"question", title, text});
  // The exchange empties the slot as it reads it, so an answer serves one box. It is returned even
  // when not headless, and without a check that it is one of this box's buttons.
  if (auto answer = std::exchange(seams().next_answer, std::nullopt)) return *answer;
  if (seams().headless) return QMessageBox::No;
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No);
}

QMessageBox::StandardButton MessageBox::ask_save(QWidget* parent, const QString& title,
                                                 const QString& text) {
  seams().shown.push_back({"ask_save", title, text});
  if (auto answer = std::exchange(seams().next_answer, std::nullopt)) return *answer;
  if (seams().headless) return QMessageBox::Cancel;
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
  QPushButton* save = box.addButton("保存", QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton("不保存", QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton("取消", QMessageBox::RejectRole);
  box.setDefaultButton(save);
  // Esc and the window's close button then count as a click on cancel.
  box.setEscapeButton(cancel);
  box.exec();
  // The buttons belong to the box, so they are compared while it still exists.
  if (box.clickedButton() == save) return QMessageBox::Save;
  if (box.clickedButton() == discard) return QMessageBox::Discard;
  return QMessageBox::Cancel;
}

std::optional<QString> MessageBox::choose(QWidget* parent, const QString& title,
                                          const QString& label, const QStringList& items) {
  seams().shown.push_back({"choice", title, label});
  if (auto choice = std::exchange(seams().next_choice, std::nullopt)) {
    if (choice->isEmpty()) return std::nullopt;
    return *choice;
  }
  if (seams().headless) return std::nullopt;
  bool ok = false;
  // The list starts at entry 0 and is not editable. Only ok tells a cancel from a choice.
  const QString item = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
  if (!ok) return std::nullopt;
  return item;
}

void MessageBox::set_next_answer(QMessageBox::StandardButton answer) { seams().next_answer = answer; }
void MessageBox::set_next_choice(const QString& choice) { seams().next_choice = choice; }
void MessageBox::set_headless(bool headless) { seams().headless = headless; }
// A reference to the live list, not a copy: later boxes add to it and clear_shown() empties it.
const QList<MessageBox::Shown>& MessageBox::shown() { return seams().shown; }
// Clears the record only; prepared answers and the headless flag stay as they are.
void MessageBox::clear_shown() { seams().shown.clear(); }

QString FileDialog::get_existing_directory(QWidget* parent, const QString& caption,
                                          const QString& start_dir) {
  if (auto dir = std::exchange(seams().next_directory, std::nullopt)) return *dir;
  if (seams().headless) return {};
  return QFileDialog::getExistingDirectory(parent, caption, start_dir);
}

QStringList FileDialog::get_open_file_names(QWidget* parent, const QString& caption,
                                            const QString& filter) {
  if (auto files = std::exchange(seams().next_files, std::nullopt)) return *files;
  if (seams().headless) return {};
  return QFileDialog::getOpenFileNames(parent, caption, {}, filter);
}

void FileDialog::set_next_file_names(const QStringList& files) { seams().next_files = files; }

void FileDialog::set_next_directory(const QString& dir) { seams().next_directory = dir; }

QString FileDialog::get_open_file_name(QWidget* parent, const QString& caption,
                                       const QString& filter) {
  // The open and save choosers share this slot, so whichever comes first uses it up.
  if (auto path = std::exchange(seams().next_file_name, std::nullopt)) return *path;
  if (seams().headless) return {};
  return QFileDialog::getOpenFileName(parent, caption, {}, filter);
}

QString FileDialog::get_save_file_name(QWidget* parent, const QString& caption, const QString& proposed,
                                       const QString& filters) {
  if (auto path = std::exchange(seams().next_file_name, std::nullopt)) return *path;
  if (seams().headless) return {};
  return QFileDialog::getSaveFileName(parent, caption, proposed, filters);
}

void FileDialog::set_next_file_name(const QString& path) { seams().next_file_name = path; }

}  // namespace tramelo::dialogs
