// The editor's AI panel: "① 提词" asks the service for a prompt describing the
// picture, "② 重绘" sends the picture with the (editable) prompt and puts the
// redraw back as one undoable edit.
//
//   editor->ai_panel()->set_runner({.start = ..., .open_login = ...});
//
// The requests run on the main window's shared task slot, which the panel
// reaches only through AiRunner (the editor does not know the main window's
// classes). Each click writes the picture to a temporary PNG; the file goes
// when the request ends in any way: success, failure, a start that was
// refused, or the slot dropping the task for another one.
#pragma once

#include <QFrame>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "core/ai/ai_service.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tramelo::image_processor {

class ImageProcessor;

struct AiRunner {
  // Starts `work` on the shared task slot, showing `busy_text` as its toast.
  // `done` runs on the interface thread exactly once: with the work's result,
  // or with nullopt when the slot dropped the task. False: nothing started
  // and `done` never runs.
  std::function<bool(std::function<core::AiText()> work, const QString& busy_text,
                     std::function<void(std::optional<core::AiText>)> done)>
      start;
  // Opens the main window's sign-in dialog; false when there is none.
  std::function<bool()> open_login;
};

// The upload preparation of imaging, in the shape the AI service takes.
core::AiText prepare_for_ai(const std::string& picture_file, int longest_side);

class AiPanel : public QFrame {
  Q_OBJECT
 public:
  static constexpr int SPIN_MS = 120;
  static constexpr int MESSAGE_MS = 5000;
  // The toolbar hint while "① 提词" runs.
  static constexpr const char* ANALYZING = "AI 正在分析图案，约 10~60 秒…";

  AiPanel(ImageProcessor* editor, QWidget* parent);

  void set_runner(AiRunner runner) { runner_ = std::move(runner); }

  void on_analyze();
  void on_redraw();

  QPlainTextEdit* prompt_edit() const { return prompt_; }
  QComboBox* size_box() const { return size_; }
  QPushButton* analyze_button() const { return analyze_btn_; }
  QPushButton* redraw_button() const { return redraw_btn_; }
  QLabel* message_label() const { return message_; }
  // The temporary file of the running request; empty when none runs.
  const QString& analyze_file() const { return analyze_file_; }
  const QString& redraw_file() const { return redraw_file_; }

 private:
  struct Busy {
    QPushButton* button = nullptr;
    QString text;  // the button's own text
    QString busy_text;
    int frame = 0;
    QTimer timer;
  };

  void set_busy(Busy& b, const QString& busy_text);
  void restore(Busy& b);
  void clear_analyzing_hint();
  void show_message(const QString& text, bool stays = false);
  void handle_error(const QString& error, bool needs_sign_in = false);
  // The picture as a PNG in the temporary folder; empty when it cannot be written.
  QString write_temp_png() const;

  ImageProcessor* editor_;
  AiRunner runner_;
  QPlainTextEdit* prompt_ = nullptr;
  QComboBox* size_ = nullptr;
  QPushButton* analyze_btn_ = nullptr;
  QPushButton* redraw_btn_ = nullptr;
  QLabel* message_ = nullptr;
  QTimer message_timer_;
  Busy analyze_busy_, redraw_busy_;
  QString analyze_file_, redraw_file_;
};

}  // namespace tramelo::image_processor
