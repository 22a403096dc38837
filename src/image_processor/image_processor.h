// The image editor window "图片处理": a top-level window of its own (own
// taskbar entry) in which a pattern maker opens or pastes a picture, edits it
// pixel by pixel and saves it as an 8-bit indexed BMP for the CAD.
//
//   auto* editor = new ImageProcessor(picture, main_window);  // picture may be null
//   editor->_load_image(other);   // a later picture into the same window
//
// Every committed edit goes through `_mutate`, once per user action, so one
// action is one undo step. Closing and the last Esc only hide the window: the
// next showing finds the same picture, history, tool and settings.
#pragma once

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

#include "imaging/array_copy.h"
#include "imaging/image_model.h"
#include "imaging/pixel_text.h"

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
class PreviewDialog;

struct Selection {
  int x0, y0, x1, y1;  // right and bottom edges exclusive
};

class ImageProcessor : public QWidget {
  Q_OBJECT
 public:
  explicit ImageProcessor(const QImage& picture = {}, QWidget* main_window = nullptr);
  ~ImageProcessor() override;

  // ---- the image model ----
  void _load_image(const QImage& picture);
  void _load_image(imaging::RgbImage picture);
  void _mutate(imaging::RgbImage picture);
  void _push_undo();
  void _do_undo();
  void _do_redo();
  // The changed area, when known, lets the display be refreshed in part.
  void _after_edit(std::optional<imaging::Rect> changed = std::nullopt);
  // Commits an area edit begun on the model (a brush stroke): one undo step.
  void _commit_area(const imaging::Rect& changed);
  // Previews replace the picture without history and without _after_edit.
  void _show_preview(imaging::RgbImage picture);
  void _clear_selection();
  void _set_hint(const QString& text);
  // The frame of the tools' parameter dialogs; the tool adds its rows, then
  // `_op_dialog_buttons` adds "✔ 确定" / "✘ 取消".
  QDialog* _op_dialog(QWidget* window, const QString& title);
  void _op_dialog_buttons(QDialog* dialog);
  bool _need_img();
  // Commits what `work` makes as one undo step; a failure of `work` (out of
  // memory included) is shown as "{operation}失败：…" and changes nothing.
  bool _apply(const QString& operation, const std::function<imaging::RgbImage()>& work);
  // Inside a catch block: the message for the exception being handled.
  static QString failure_text(const QString& operation);
  // The largest width and height the resize dialog makes, in every mode.
  static constexpr int RESIZE_MAX_SIDE = 4096;

  // ---- tools ----
  void _toggle_tool(const QString& name);
  void _activate_tool(const QString& name);
  void _deactivate_tool();
  void _tool_pan();

  // ---- drawing and editing tools (image_processor_tools.cpp) ----
  void _init_tools();
  void _start_tool(const QString& name);
  void _tool_select();
  void _tool_brush();
  void _tool_line();
  void _tool_fill();
  void _tool_array_copy();
  void _tool_crop();
  void _select_all();
  void _op_draw_line(int x0, int y0, int x1, int y1);
  void _op_fill(int x, int y, int tolerance, const QString& scope);
  void _op_fill_global(int x, int y, int tolerance, const QString& scope);
  // A fill click with the settings bar's tolerance, scope and mode.
  void _fill_at(int x, int y);
  void _sel_begin_stamp(QPoint grab);
  void _sel_paste_begin();
  void _sel_place(QPoint position);
  imaging::ArrayLayout _ac_get_array(QPoint position) const;
  void _ac_place(QPoint position);
  void _op_crop(const imaging::Rect& area);
  void _apply_brush_cursor();
  static QCursor _make_bucket_cursor();
  // ---- pixel text (pixel_text_tool.cpp) ----
  void _tool_text();
  // The dialog's OK: renders the text and enters `text` mode (empty text:
  // only the hint).
  void _text_dialog_ok(const QString& text, const QString& family, int style, int size);
  imaging::PixelText _render_pixel_text(const QString& text, int size, const std::array<std::uint8_t, 3>& colour,
                                        const QString& family, int style);
  void _place_pixel_text(int x, int y);
  const imaging::FontSources& font_sources();

  // ---- one-shot tools that change the whole picture ----
  void _tool_reduce();
  void _tool_merge();
  void _tool_binary();
  void _tool_rotate();
  void _tool_resample();
  void _tool_speckle();
  void _tool_gray();
  void _op_soften();
  void _op_gaussian();
  void _op_sharpen();
  void _op_erode();
  void _tool_content_aware();
  void _op_content_aware_fill();

  // ---- colours ----
  std::optional<int> _nearest_index(const std::array<std::uint8_t, 3>& rgb) const;
  void _pick_color(int index);
  void _select_palette_index(int index);
  void _start_pick_color();
  void _pick_color_at(int x, int y);
  void _type_digit(int digit);

  // ---- files and clipboard ----
  void _open();
  bool _open_path(const QString& path);
  void _save();
  void _copy_clipboard();
  void _paste_clipboard();
  // The first local file of `urls` with a picture extension; empty if none.
  static QString _first_picture(const QList<QUrl>& urls);

  // ---- keyboard ----
  void _escape();
  void _thickness(int delta);

  // ---- state the canvas and the tools read ----
  imaging::ImageModel& model() { return model_; }
  const imaging::ImageModel& model() const { return model_; }
  const QString& mode() const { return mode_; }
  void set_mode(const QString& mode) { mode_ = mode; }
  const QString& active_tool() const { return active_tool_; }
  bool show_grid() const { return show_grid_; }
  bool smooth() const { return smooth_; }
  void set_smooth(bool on) { smooth_ = on; }
  bool eyedropper() const { return eyedropper_; }
  void leave_eyedropper();
  bool typing_number() const { return number_timer_.isActive(); }
  const std::optional<Selection>& selection() const { return selection_; }
  void set_selection(std::optional<Selection> s) { selection_ = s; }
  bool has_internal_copy() const { return internal_copy_.has_value(); }
  const std::optional<imaging::RgbImage>& internal_copy() const { return internal_copy_; }
  QSpinBox* fill_tolerance_box() const { return fill_tol_box_; }
  QComboBox* fill_scope_box() const { return fill_scope_; }
  QCheckBox* fill_continuous_box() const { return fill_continuous_; }
  const std::array<std::uint8_t, 3>& current_colour() const { return current_colour_; }
  std::optional<int> current_index() const { return current_index_; }
  int brush_size() const;
  int line_width() const;
  QString hint() const;

  ProcCanvas* canvas() const { return canvas_; }
  CanvasScroll* scroll() const { return scroll_; }
  PaletteBar* palette_bar() const { return palette_bar_; }
  AiPanel* ai_panel() const { return ai_panel_; }
  QAbstractButton* tool_button(const QString& name) const { return tool_buttons_.value(name); }
  QPushButton* undo_button() const { return undo_btn_; }
  QPushButton* redo_button() const { return redo_btn_; }
  QPushButton* grid_button() const { return grid_btn_; }
  QLabel* status_label(int i) const { return status_[i]; }
  QLabel* tool_name_label() const { return tool_name_; }
  QStackedWidget* property_pages() const { return pages_; }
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
  void build_ui();
  QWidget* build_toolbar();
  QWidget* build_settings_bar();
  QWidget* build_tool_panel();
  QWidget* build_status_bar();
  void update_size_labels();
  bool handle_key(QKeyEvent* event);
  bool keys_blocked_by_focus() const;
  bool handle_drag(QEvent* event);
  // Connects the button of a one-shot tool to its action; false if the
  // tool has none yet.
  bool wire_one_shot(const QString& tool, QAbstractButton* button);
  void open_preview_dialog(PreviewDialog* dialog);

  QWidget* main_window_;
  imaging::ImageModel model_;
  std::optional<Selection> selection_;
  std::optional<imaging::RgbImage> internal_copy_;
  QString mode_;
  QString active_tool_;
  bool show_grid_ = true;
  bool smooth_ = false;
  bool eyedropper_ = false;
  std::array<std::uint8_t, 3> current_colour_{0, 0, 0};
  std::optional<int> current_index_;
  QString typed_number_;
  QTimer number_timer_;

  ProcCanvas* canvas_ = nullptr;
  CanvasScroll* scroll_ = nullptr;
  PaletteBar* palette_bar_ = nullptr;
  AiPanel* ai_panel_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* tool_name_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QHash<QString, int> page_of_tool_;
  QHash<QString, QAbstractButton*> tool_buttons_;
  QHash<QChar, QString> tool_of_letter_;
  QPushButton* undo_btn_ = nullptr;
  QPushButton* redo_btn_ = nullptr;
  QPushButton* grid_btn_ = nullptr;
  QSpinBox* brush_box_ = nullptr;
  QSpinBox* line_box_ = nullptr;
  QLabel* status_[5] = {};
  QSpinBox* fill_tol_box_ = nullptr;
  QComboBox* fill_scope_ = nullptr;
  QCheckBox* fill_continuous_ = nullptr;
  std::optional<imaging::FontSources> font_sources_;
};

}  // namespace tramelo::image_processor
