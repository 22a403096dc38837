// The picture being edited, without any widget: the picture and its undo
// history, the selection, the floating copy's pixels, the current colour, and
// every committed edit of the tools. Tests drive it without the window.
//
//   ImageDocument doc;
//   doc.load(picture);                       // no history
//   doc.fill(3, 4, 8, FillScope::WholePicture, false);   // one undo step
//   doc.undo();
//
// Every committed edit goes through `mutate` (or `commit_area` for a stroke
// painted in place), once per user action, so one action is one undo step;
// each commit drops the selection and the copy (`selection_cleared`) and
// announces the change (`changed`) for the window to show.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "image_processor/editor_kinds.h"
#include "imaging/array_copy.h"
#include "imaging/content_fill.h"
#include "imaging/image_model.h"
#include "imaging/pixel_text.h"

namespace tramelo::image_processor {

struct Selection {
  int x0, y0, x1, y1;  // right and bottom edges exclusive
};

class ImageDocument : public QObject {
  Q_OBJECT
 public:
  using Colour = std::array<std::uint8_t, 3>;

  imaging::ImageModel& model() { return model_; }
  const imaging::ImageModel& model() const { return model_; }
  bool has_image() const { return model_.has_image(); }
  const imaging::RgbImage& image() const { return model_.image(); }

  // ---- the picture and its history ----
  // A new picture: no history, no selection.
  void load(imaging::RgbImage picture);
  void mutate(imaging::RgbImage picture);
  // Commits what `work` makes as one undo step. A failure of `work` (out of
  // memory included) changes nothing and answers "{operation}失败：…".
  std::optional<QString> apply(const QString& operation, const std::function<imaging::RgbImage()>& work);
  // Inside a catch block: the message for the exception being handled.
  static QString failure_text(const QString& operation);
  // An edit painted in place (a brush stroke): begin, paint into
  // `image_for_area_edit()`, then commit (one undo step) or cancel.
  void begin_area_edit() { model_.begin_area_edit(); }
  imaging::RgbImage& image_for_area_edit() { return model_.image_for_area_edit(); }
  void commit_area(const imaging::Rect& changed);
  void cancel_area(const imaging::Rect& changed) { model_.cancel_area(changed); }
  // An area edit still open (a held stroke) is first taken in as a step of
  // its own, so no painted pixel is ever outside the history.
  bool undo();
  bool redo();
  bool area_edit_open() const { return model_.area_edit_open(); }
  // Changed since loaded or saved: undoing back to the saved state makes it
  // unmodified again.
  bool modified() const { return model_.modified(); }
  // The picture as it is now was saved.
  void mark_saved() { model_.mark_clean(); }
  // Previews replace the picture without history (`previewed`, not `changed`).
  void show_preview(imaging::RgbImage picture);
  // Smooth display (a redraw from the AI); every edit turns it off.
  bool smooth() const { return smooth_; }
  void set_smooth(bool on) { smooth_ = on; }

  // ---- selection and the floating copy's pixels ----
  const std::optional<Selection>& selection() const { return selection_; }
  void set_selection(std::optional<Selection> s) { selection_ = s; }
  // Drops the selection and the copy.
  void clear_selection();
  const std::optional<imaging::RgbImage>& internal_copy() const { return internal_copy_; }
  bool has_internal_copy() const { return internal_copy_.has_value(); }
  void set_internal_copy(std::optional<imaging::RgbImage> copy) { internal_copy_ = std::move(copy); }
  // The pixels of the selection (the whole picture without one).
  imaging::RgbImage selected_pixels() const;

  // ---- the current colour ----
  const Colour& current_colour() const { return current_colour_; }
  std::optional<int> current_index() const { return current_index_; }
  // The fixed palette's colour `index` becomes the current colour.
  void pick_colour(int index);
  // The palette index nearest to the pixel (x, y); none outside the picture.
  std::optional<int> index_at(int x, int y) const;

  // ---- the tools' edits, each one undo step ----
  void draw_line(int x0, int y0, int x1, int y1, int width);
  // A fill click: one undo step when it changed a pixel, none otherwise.
  // The selection stays, so the next click with the scope "选择区内" is
  // limited by it too. Throws what the fill throws, changing nothing.
  void fill(int x, int y, int tolerance, FillScope scope, bool continuous);
  // Pastes the internal copy with its top-left at `position`, keeping the
  // selection and the copy for the next placing. False (no step) when the
  // copy lies wholly outside the picture.
  bool place_copy(QPoint position);
  void place_array(const imaging::ArrayLayout& layout, const imaging::RgbImage& pixels);
  void crop(const imaging::Rect& area);
  void place_text(const imaging::PixelText& text, int x, int y);
  // Fills the selection from its surroundings (one step when filled).
  // Throws on failure, changing nothing.
  imaging::FillOutcome content_aware_fill();

 signals:
  // The picture changed (an edit, undo, redo or load); `area` when only that
  // part did.
  void changed(std::optional<imaging::Rect> area);
  void previewed();
  // The selection and the copy are gone (every commit drops them).
  void selection_cleared();
  void colour_changed();

 private:
  std::optional<imaging::Rect> selection_area() const;
  // `mutate` without dropping the selection and the copy.
  void mutate_keeping_selection(imaging::RgbImage picture);

  imaging::ImageModel model_;
  std::optional<Selection> selection_;
  std::optional<imaging::RgbImage> internal_copy_;
  Colour current_colour_{0, 0, 0};
  std::optional<int> current_index_;
  bool smooth_ = false;
};

}  // namespace tramelo::image_processor
