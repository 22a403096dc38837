// The image editor window "图片处理": a top-level window of its own (own
// taskbar entry) in which a pattern maker opens or pastes a picture, edits it
// pixel by pixel and saves it as an 8-bit indexed BMP for the CAD.
//
//   auto* editor = new ImageProcessor(picture, main_window);  // picture may be null
//   editor->_load_image(other);   // a later picture into the same window
//
// The window builds the widgets and wires them: the picture, its history and
// every edit live in the `ImageDocument`, the mouse work in one `Tool` per
// `ToolKind`, the one-shot operations in `run_operation`. Closing and the
// last Esc only hide the window: the next showing finds the same picture,
// history, tool and settings.
#pragma once

#include <QImage>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "image_processor/editor_kinds.h"
#include "image_processor/image_document.h"
#include "image_processor/tool.h"

class QAbstractButton;
class QComboBox;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace tramelo::image_processor {

class ProcCanvas;
class CanvasScroll;
class PaletteBar;
class AiPanel;

class ImageProcessor : public QWidget {
  Q_OBJECT
 public:
  explicit ImageProcessor(const QImage& picture = {}, QWidget* main_window = nullptr);
  ~ImageProcessor() override;

  ImageDocument& document() { return document_; }
  const ImageDocument& document() const { return document_; }

  // ---- the picture ----
  // A new picture: no history, the pan tool, fitted to the window.
  void _load_image(const QImage& picture);
  void _load_image(imaging::RgbImage picture);
  // Both end a held brush stroke first (it becomes a step of its own).
  void _do_undo();
  void _do_redo();
  // The document's `apply`, with a failure shown as a warning.
  bool _apply(const QString& operation, const std::function<imaging::RgbImage()>& work);
  void _set_hint(const QString& text);
  QString hint() const;
  // True with a picture; without one the tool highlight goes and the user
  // is told to open one.
  bool _need_img();

  // ---- tools ----
  Tool& tool(ToolKind kind) { return *tools_.at(kind); }
  template <class T>
  T& tool_as(ToolKind kind) {
    return static_cast<T&>(tool(kind));
  }
  // The tool whose mode is on; none when no mode.
  Tool* current_tool() { return mode_ ? tools_.at(*mode_).get() : nullptr; }
  // A click on the tool's button: on, or off when it is already the mode.
  void _toggle_tool(ToolKind kind);
  // Starts the tool (when there is a picture).
  void _start_tool(ToolKind kind);
  // Makes `kind` the mode and the highlighted tool, with its cursor.
  void enter_mode(ToolKind kind);
  void _activate_tool(ToolKind kind);
  void _deactivate_tool();
  void run(Operation operation);
  void _select_all();
  // The right button, and Esc within a mode: the active tool cancels what it
  // has going, or the hint says the tool stays.
  void _cancel_mode();

  // ---- colours ----
  void _pick_color(int index) { document_.pick_colour(index); }
  void _select_palette_index(int index);
  void _start_pick_color();
  void _pick_color_at(int x, int y);
  void _type_digit(int digit);
  bool eyedropper() const { return eyedropper_; }
  void leave_eyedropper();

  // ---- files and clipboard ----
  void _open();
  bool _open_path(const QString& path);
  void _save();
  // The save dialog and the write; true when the picture was saved.
  bool save_with_dialog();
  // Before anything replaces or ends a picture changed since it was loaded
  // or saved: asks "图片已修改，是否保存？" (保存 / 不保存 / 取消) and answers
  // whether the caller may go on. True at once when nothing is unsaved or
  // the user already chose 不保存 for this very state; false on 取消 or a
  // failed or cancelled save.
  //
  //   if (!editor->confirm_close()) return;   // the quit is called off
  bool confirm_close();
  void _copy_clipboard();
  void _paste_clipboard();
  // The first local file of `urls` with a picture extension; empty if none.
  static QString _first_picture(const QList<QUrl>& urls);

  // ---- keyboard ----
  void _escape();
  void _thickness(int delta);

  // ---- state the canvas and the tools read ----
  const std::optional<ToolKind>& mode() const { return mode_; }
  void set_mode(std::optional<ToolKind> mode) { mode_ = mode; }
  const std::optional<ToolKind>& active_tool() const { return active_tool_; }
  bool show_grid() const { return show_grid_; }
  bool typing_number() const { return number_timer_.isActive(); }
  // The option widgets of the settings bar; the options live in the tools.
  QSpinBox* fill_tolerance_box() const { return fill_tol_box_; }
  QComboBox* fill_scope_box() const { return fill_scope_; }
  QCheckBox* fill_continuous_box() const { return fill_continuous_; }
  int brush_size() const;
  int line_width() const;
  // The brush's cursor follows the zoom and the brush size.
  void refresh_brush_cursor();

  ProcCanvas* canvas() const { return canvas_; }
  CanvasScroll* scroll() const { return scroll_; }
  PaletteBar* palette_bar() const { return palette_bar_; }
  AiPanel* ai_panel() const { return ai_panel_; }
  QAbstractButton* tool_button(ToolKind kind) const { return tool_buttons_.at(kind); }
  QAbstractButton* operation_button(Operation operation) const { return operation_buttons_.at(operation); }
  QPushButton* undo_button() const { return undo_btn_; }
  QPushButton* redo_button() const { return redo_btn_; }
  QPushButton* grid_button() const { return grid_btn_; }
  QLabel* status_label(int i) const { return status_[i]; }
  QLabel* tool_name_label() const { return tool_name_; }
  QWidget* main_window() const { return main_window_; }

  // Status bar: the pixel under the mouse, or the reset texts.
  void _show_pixel(int x, int y);
  void _reset_pixel_labels();
  void _update_zoom_label(double zoom);
  void _fit();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The tools' view of this window.
  class Host final : public ToolCanvas {
   public:
    explicit Host(ImageProcessor& window) : window_(window) {}
    ImageDocument& document() override;
    ProcCanvas& view() override;
    void set_hint(const QString& text) override;
    void enter_mode(ToolKind kind) override;
    void start_tool(ToolKind kind) override;
    std::optional<ToolKind> mode() const override;
    QWidget* dialog_parent() override;

   private:
    ImageProcessor& window_;
  };
  void make_tools();
  // The settings bar's widgets drive the tools' options.
  void wire_tool_options();
  void build_ui();
  QWidget* build_toolbar();
  QWidget* build_settings_bar();
  QWidget* build_tool_panel();
  QWidget* build_status_bar();
  void wire_document();
  // Shows the document after a change (only `area` when known).
  void after_edit(std::optional<imaging::Rect> area);
  void after_preview();
  void update_history_buttons();
  void update_size_labels();
  bool handle_key(QKeyEvent* event);
  bool keys_blocked_by_focus() const;
  bool handle_drag(QEvent* event);

  QWidget* main_window_;
  ImageDocument document_;
  // The state the user chose to drop unsaved, so a second question about
  // the same picture (the update, then the quit) is not asked.
  std::optional<std::uint64_t> discard_accepted_;
  std::unique_ptr<Host> host_;  // outlives the tools that hold it
  std::map<ToolKind, std::unique_ptr<Tool>> tools_;
  std::optional<ToolKind> mode_;
  std::optional<ToolKind> active_tool_;
  bool show_grid_ = true;
  bool eyedropper_ = false;
  QString typed_number_;
  QTimer number_timer_;

  ProcCanvas* canvas_ = nullptr;
  CanvasScroll* scroll_ = nullptr;
  PaletteBar* palette_bar_ = nullptr;
  AiPanel* ai_panel_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* tool_name_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  std::map<ToolKind, int> page_of_tool_;
  std::map<ToolKind, QAbstractButton*> tool_buttons_;
  std::map<Operation, QAbstractButton*> operation_buttons_;
  std::map<QChar, QAbstractButton*> button_of_letter_;
  QPushButton* undo_btn_ = nullptr;
  QPushButton* redo_btn_ = nullptr;
  QPushButton* grid_btn_ = nullptr;
  QSpinBox* brush_box_ = nullptr;
  QSpinBox* line_box_ = nullptr;
  QLabel* status_[5] = {};
  QSpinBox* fill_tol_box_ = nullptr;
  QComboBox* fill_scope_ = nullptr;
  QCheckBox* fill_continuous_ = nullptr;
};

}  // namespace tramelo::image_processor
