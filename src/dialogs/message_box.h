// Modal boxes and file dialogs behind seams that tests can answer: a test
// queues the answer of the next box or dialog, which then returns at once
// without showing anything. The program and the editor both go through
// these, so one seam answers every box either of them shows.
//
//   dialogs::MessageBox::set_headless(true);            // in a test's init
//   dialogs::FileDialog::set_next_file_name(path);      // the next chooser's answer
//   editor->_save();
//   QCOMPARE(dialogs::MessageBox::shown().last().title, QString("完成"));
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <optional>

namespace tramelo::dialogs {

class MessageBox {
 public:
  static void information(QWidget* parent, const QString& title, const QString& text);
  static void warning(QWidget* parent, const QString& title, const QString& text);
  // Yes / No with No preselected.
  static QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                              const QString& text);
  // 保存 / 不保存 / 取消 about unsaved work: Save, Discard or Cancel (also
  // when the box is closed). Headless without a queued answer: Cancel, so a
  // test that forgot to answer loses nothing.
  static QMessageBox::StandardButton ask_save(QWidget* parent, const QString& title,
                                              const QString& text);
  // A choice among non-editable entries, the first preselected; empty when
  // cancelled.
  static std::optional<QString> choose(QWidget* parent, const QString& title, const QString& label,
                                       const QStringList& items);

  // ---- for tests ----
  // The next question or save box returns this answer; the next choice box returns
  // this entry (an empty QString cancels).
  static void set_next_answer(QMessageBox::StandardButton answer);
  static void set_next_choice(const QString& choice);
  // Every information and warning box is recorded here instead of shown
  // while `set_headless(true)`; question and choice boxes without a queued
  // answer then answer No / cancel.
  struct Shown {
    QString kind, title, text;
  };
  static void set_headless(bool headless);
  static const QList<Shown>& shown();
  static void clear_shown();
};

class FileDialog {
 public:
  static QString get_existing_directory(QWidget* parent, const QString& caption,
                                        const QString& start_dir = {});
  // A multi-file chooser; empty when cancelled.
  static QStringList get_open_file_names(QWidget* parent, const QString& caption,
                                         const QString& filter);
  // The next folder chooser returns this (an empty text cancels).
  static void set_next_directory(const QString& dir);
  // A file chooser for one existing file; `filter` as QFileDialog takes it
  // ("PDS 文件 (*.pds);;所有文件 (*.*)"). Empty when cancelled.
  static QString get_open_file_name(QWidget* parent, const QString& caption,
                                    const QString& filter);
  // A chooser for the name to save under, starting at `proposed`; `filters`
  // as QFileDialog takes them. Empty when cancelled.
  static QString get_save_file_name(QWidget* parent, const QString& caption, const QString& proposed,
                                    const QString& filters);
  // The next file chooser (open or save) returns this (an empty text
  // cancels).
  static void set_next_file_name(const QString& path);
  // The next file chooser returns these (an empty list cancels).
  static void set_next_file_names(const QStringList& files);
};

}  // namespace tramelo::dialogs
