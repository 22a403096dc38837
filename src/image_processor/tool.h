// The editor's tools that stay active and take the mouse, one object per
// `ToolKind`. The canvas hands each press, move and release (in picture
// pixels) to the active tool and lets it draw its overlay; the window starts
// a tool and routes the right button and Esc to it. A tool's committed
// actions are edits of the document, one undo step each.
//
//   Tool& t = editor.tool(ToolKind::Line);
//   t.start();            // mode, highlight, cursor, hint
//   t.press(p); t.move(q, Qt::LeftButton); t.release(q);   // one line drawn
//
// Tools keep their interaction state (rubber bands, floating copies, a stroke
// in progress) and their own options (brush size, line width, the fill's
// tolerance, scope and mode) across a switch to another tool; starting one
// resets what it must. A tool sees the editor only through `ToolCanvas`:
// the window builds the option widgets and wires them to the tool's setters.
#pragma once

#include <QCursor>
#include <QImage>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>

#include "image_processor/editor_kinds.h"
#include "imaging/array_copy.h"
#include "imaging/flood_fill.h"
#include "imaging/pixel_text.h"
#include "imaging/rgb_image.h"

class QPainter;
class QString;
class QWidget;

namespace tramelo::image_processor {

class ImageDocument;
class ProcCanvas;

// What a tool needs of the editor around it, and no more: the document it
// edits, the view it draws on, the hint line, and the switch of modes.
class ToolCanvas {
 public:
  virtual ImageDocument& document() = 0;
  virtual ProcCanvas& view() = 0;
  virtual void set_hint(const QString& text) = 0;
  // `kind` becomes the mode and the highlighted tool, with its cursor.
  virtual void enter_mode(ToolKind kind) = 0;
  // Starts another tool as its button would (crop and text go back to pan).
  virtual void start_tool(ToolKind kind) = 0;
  virtual std::optional<ToolKind> mode() const = 0;
  // The parent of the tools' dialogs and message boxes.
  virtual QWidget* dialog_parent() = 0;

 protected:
  ~ToolCanvas() = default;
};

class Tool {
 public:
  Tool(ToolKind kind, ToolCanvas& host) : kind_(kind), host_(host) {}
  virtual ~Tool() = default;
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  ToolKind kind() const { return kind_; }
  // Makes this the mode (the picture is known to be there): highlight,
  // cursor and hint, and whatever the tool resets on a fresh start.
  virtual void start();
  virtual QCursor cursor() const { return Qt::CrossCursor; }
  virtual void press(QPoint) {}
  virtual void move(QPoint, Qt::MouseButtons) {}
  virtual void release(QPoint) {}
  // A rubber band being dragged is drawn instead of the selection's frame.
  virtual bool hides_selection() const { return false; }
  virtual void paint_overlay(QPainter&, double) const {}
  // The right button (and Esc in this mode): false when the tool had
  // nothing of its own to cancel.
  virtual bool cancel() { return false; }
  virtual bool escape() { return cancel(); }
  // The mouse left the canvas.
  virtual void leave() {}

 protected:
  // Mode, highlight and cursor of this tool.
  void enter();
  ImageDocument& document() const;
  ProcCanvas& canvas() const;
  void hint(const QString& text) const;

  ToolKind kind_;
  ToolCanvas& host_;
};

// The band of a drag in picture pixels, from the press to the mouse.
struct RubberBand {
  std::optional<QPoint> start, now;
  bool active() const { return start.has_value(); }
  void begin(QPoint p) { start = now = p; }
  // The mouse moved to `p`: false when no band is being dragged.
  bool follow(QPoint p) {
    if (!start) return false;
    now = p;
    return true;
  }
  void reset() { start.reset(), now.reset(); }
  // A rectangle, or the line from start to now.
  void paint(QPainter& painter, double zoom, bool as_line) const;
};

// The picture as an ARGB image for the overlays.
QImage argb_of(const imaging::RgbImage& picture);
// Draws `image` with its top-left at picture pixel `at`, see-through by
// `opacity`, framed in dashes when asked.
void paint_copy(QPainter& painter, const QImage& image, QPoint at, double zoom, double opacity, bool framed);

// Every tool of the editor, one per kind.
std::unique_ptr<Tool> make_tool(ToolKind kind, ToolCanvas& host);

class PanTool : public Tool {
 public:
  explicit PanTool(ToolCanvas& host) : Tool(ToolKind::Pan, host) {}
  void start() override;
  QCursor cursor() const override { return Qt::OpenHandCursor; }
};

class BrushTool : public Tool {
 public:
  explicit BrushTool(ToolCanvas& host) : Tool(ToolKind::Brush, host) {}
  void start() override;
  // The outline of the brush's dot at the canvas's zoom; a plain cross when
  // too small or too big to draw.
  QCursor cursor() const override;
  void press(QPoint p) override;
  void move(QPoint p, Qt::MouseButtons held) override;
  void release(QPoint p) override;
  bool cancel() override;
  bool stroke_in_progress() const { return stroke_area_.has_value(); }
  int size() const { return size_; }
  void set_size(int size) { size_ = size; }
  // Commits the stroke held so far as one step; the rest of the drag paints
  // nothing (undo and redo end a held stroke first).
  void finish_stroke();

 private:
  // Stamps the brush's dot into the picture and widens the stroke's area.
  void stamp(QPoint p);
  // The area a stroke in progress has painted so far.
  std::optional<imaging::Rect> stroke_area_;
  std::optional<QPoint> last_stamp_;
  int size_ = 3;
};

// A tool that drags a rubber band from the press and acts on the release:
// the line tool draws the line, the crop tool crops to the area.
class DragTool : public Tool {
 public:
  using Tool::Tool;
  void press(QPoint p) override { band_.begin(p); }
  void move(QPoint p, Qt::MouseButtons held) override;
  void release(QPoint p) override;
  bool hides_selection() const override { return band_.active(); }
  void paint_overlay(QPainter& painter, double zoom) const override;
  bool cancel() override;

 protected:
  virtual void dragged(QPoint start, QPoint end) = 0;

 private:
  RubberBand band_;
};

class LineTool : public DragTool {
 public:
  explicit LineTool(ToolCanvas& host) : DragTool(ToolKind::Line, host) {}
  void start() override;
  int width() const { return width_; }
  void set_width(int width) { width_ = width; }

 protected:
  void dragged(QPoint start, QPoint end) override;

 private:
  int width_ = 1;
};

class CropTool : public DragTool {
 public:
  explicit CropTool(ToolCanvas& host) : DragTool(ToolKind::Crop, host) {}
  void start() override;

 protected:
  void dragged(QPoint start, QPoint end) override;
};

struct FillOptions {
  int tolerance = 8;  // 0..64
  FillScope scope = FillScope::WholePicture;
  bool continuous = false;  // every matching pixel, connected or not
};

class FillTool : public Tool {
 public:
  explicit FillTool(ToolCanvas& host) : Tool(ToolKind::Fill, host) {}
  void start() override;
  // A paint bucket with the arrow's tip as the hot spot.
  QCursor cursor() const override;
  // A fill with the tool's tolerance, scope and mode.
  void press(QPoint p) override;

  const FillOptions& options() const { return options_; }
  void set_tolerance(int tolerance) { options_.tolerance = tolerance; }
  void set_scope(FillScope scope);
  void set_continuous(bool continuous) { options_.continuous = continuous; }
  // "选择区内" is offered only while a selection exists; without one the
  // scope falls back to "整图". `scope_shown` hears of every change.
  void sync_scope();
  std::function<void(bool offered, FillScope scope)> scope_shown;

 private:
  FillOptions options_;
};

// The select tool's stages.
enum class SelectionStage { None, Dragging, Selected };

// Drag (or click, move, click) a selection; a click inside it lifts a
// floating copy that each further click places, one undo step each.
class SelectTool : public Tool {
 public:
  explicit SelectTool(ToolCanvas& host) : Tool(ToolKind::Select, host) {}
  void start() override;
  void press(QPoint p) override;
  void move(QPoint p, Qt::MouseButtons held) override;
  void release(QPoint p) override;
  bool hides_selection() const override { return band_.active(); }
  void paint_overlay(QPainter& painter, double zoom) const override;
  bool cancel() override;
  bool escape() override;

  SelectionStage stage() const { return stage_; }
  void set_stage(SelectionStage s) { stage_ = s; }
  // Lifts the selection as a floating copy, `grab` its pixel under the mouse.
  void begin_stamp(QPoint grab);
  // Floats the internal copy (Ctrl+V in this mode).
  void paste_begin();
  // Places the floating copy with its top-left at `position`.
  void place(QPoint position);
  bool floating_copy() const { return floating_copy_; }
  QPoint floating_copy_grab() const { return copy_grab_; }
  QPoint floating_copy_position() const { return copy_pos_; }
  void end_floating_copy();
  // The document dropped the selection.
  void selection_dropped();

 private:
  void start_floating_copy(QPoint grab, QPoint position, const imaging::RgbImage& copy);

  RubberBand band_;
  SelectionStage stage_ = SelectionStage::None;
  bool floating_copy_ = false;
  bool copy_pos_set_ = false;
  QPoint copy_grab_, copy_pos_;
  QImage copy_image_;
};

// Drag a source area, grab a copy inside it, and moving the mouse lays out
// an array of copies that a click places.
class ArrayCopyTool : public Tool {
 public:
  explicit ArrayCopyTool(ToolCanvas& host) : Tool(ToolKind::ArrayCopy, host) {}
  void start() override;
  void press(QPoint p) override;
  void move(QPoint p, Qt::MouseButtons held) override;
  void release(QPoint p) override;
  bool hides_selection() const override { return band_.active(); }
  void paint_overlay(QPainter& painter, double zoom) const override;
  bool cancel() override;
  bool escape() override;

  // The array for the grabbed copy's top-left at `position`.
  imaging::ArrayLayout layout_at(QPoint position) const;
  void place(QPoint position);
  const std::optional<imaging::Rect>& source() const { return source_; }
  QPoint position() const { return pos_; }
  bool floating() const { return floating_; }
  void clear_source();

 private:
  RubberBand band_;
  std::optional<imaging::Rect> source_;
  imaging::RgbImage pixels_;
  QImage image_;
  bool floating_ = false;
  bool pos_set_ = false;
  QPoint grab_, pos_;
};

// "文字输入": a dialog, then the text rendered as pixel blocks in the current
// colour follows the mouse and each click places a copy.
class TextTool : public Tool {
 public:
  explicit TextTool(ToolCanvas& host) : Tool(ToolKind::Text, host) {}
  // Opens the dialog; the mode changes only on its OK.
  void start() override;
  void press(QPoint p) override;
  void move(QPoint p, Qt::MouseButtons held) override;
  void paint_overlay(QPainter& painter, double zoom) const override;
  bool cancel() override;
  void leave() override;

  // The dialog's OK: renders the text and enters the mode (empty text: only
  // the hint).
  void dialog_ok(const QString& text, const QString& family, int style, int size);
  const std::optional<imaging::PixelText>& pixel_text() const { return text_; }
  bool preview_shown() const { return preview_; }

 private:
  void set_pixel_text(std::optional<imaging::PixelText> text);
  const imaging::FontSources& font_sources();

  std::optional<imaging::PixelText> text_;
  QImage image_;
  bool preview_ = false;
  QPoint pos_;
  std::optional<imaging::FontSources> font_sources_;
};

}  // namespace tramelo::image_processor
