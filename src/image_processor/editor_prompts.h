// The editor's modal boxes and file dialogs behind seams that tests answer:
// while headless, information and warning boxes are recorded instead of
// shown, and file dialogs return the queued name (empty cancels) at once.
#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace tramelo::image_processor {

class EditorPrompts {
 public:
  static void information(QWidget* parent, const QString& title, const QString& text);
  static void warning(QWidget* parent, const QString& title, const QString& text);
  static QString open_file(QWidget* parent, const QString& title, const QString& filter);
  static QString save_file(QWidget* parent, const QString& title, const QString& proposed,
                           const QString& filters);

  // ---- for tests ----
  struct Shown {
    QString kind, title, text;
  };
  static void set_headless(bool headless);
  static void set_next_file(const QString& path);
  static const QList<Shown>& shown();
  static void clear_shown();
};

}  // namespace tramelo::image_processor
