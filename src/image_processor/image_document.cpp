/*
 * Carries out the edits on the open picture. Most of them build a new picture from the model's and
 * hand it to mutate, which stores it, turns smooth_ off, drops the selection and emits changed. A
 * fill takes the variant that keeps the selection, and previews go around both. The changed signal
 * carries a rectangle after commit_area, the model's last change after undo or redo, and nullopt
 * when the whole picture was replaced.
 */
#include "image_processor/image_document.h"

#include <QPoint>

#include "imaging/fixed_palette.h"
#include "imaging/flood_fill.h"
#include "imaging/line_draw.h"
#include "platform/large_pages.h"

namespace tramelo::image_processor {

void ImageDocument::load(imaging::RgbImage picture) {
  // An empty picture is ignored without a signal; the current picture, history and selection stay.
  if (picture.empty()) return;
  model_.load(std::move(picture));
  clear_selection();
  emit changed(std::nullopt);
  // The previous picture and its history are gone: on a big picture that is
  // hundreds of megabytes of small tiles the allocator would keep.
  platform::release_free_memory();
}

void ImageDocument::mutate(imaging::RgbImage picture) {
  model_.mutate(std::move(picture));
  smooth_ = false;
  // Cleared before changed is emitted, so directly connected slots don't read a selection that
  // belongs to the old picture.
  clear_selection();
  emit changed(std::nullopt);
}

void ImageDocument::mutate_keeping_selection(imaging::RgbImage picture) {
  model_.mutate(std::move(picture));
  smooth_ = false;
  emit changed(std::nullopt);
}

// Rethrows the exception being handled to sort it by type, so it may only be called from inside a
// catch block; with no active exception, the bare throw ends the program. bad_alloc is caught
// first because it derives from std::exception.
QString ImageDocument::failure_text(const QString& operation) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return QString("%1失败：内存不足，图片太大").arg(operation);
  } catch (const std::exception& e) {
    return QString("%1失败：%2").arg(operation, QString::fromUtf8(e.what()));
  } catch (...) {
    return QString("%1失败：未知错误").arg(operation);
  }
}

std::optional<QString> ImageDocument::apply(const QString& operation,
                                            const std::function<imaging::RgbImage()>& work) {
  // A result too big for memory must reach the user, not vanish into the
  // event loop with the picture silently left as it was.
  imaging::RgbImage result;
  try {
    result = work();
  } catch (...) {
    return failure_text(operation);
  }
  // Reached only once work has returned, so an exception from it leaves picture, selection and
  // history as they were.
  mutate(std::move(result));
  return std::nullopt;
}

// Receives the rectangle but no pixels, so the new pixels must already be in the model.
void ImageDocument::commit_area(const imaging::Rect& changed_area) {
  model_.commit_area(changed_area);
  smooth_ = false;
  clear_selection();
  emit changed(changed_area);
}

bool ImageDocument::undo() {
  if (!model_.undo()) return false;
  clear_selection();
  emit changed(model_.last_change());
  return true;
}

bool ImageDocument::redo() {
  if (!model_.redo()) return false;
  clear_selection();
  emit changed(model_.last_change());
  return true;
}

void ImageDocument::show_preview(imaging::RgbImage picture) {
  // Overwrites the model's picture in place and emits previewed instead of changed; selection and
  // smooth_ stay untouched.
  model_.image_for_preview() = std::move(picture);
  emit previewed();
}

void ImageDocument::clear_selection() {
  selection_.reset();
  // The internal copy goes with the selection, so a caller that needs it afterwards must save it
  // first, as place_copy does.
  internal_copy_.reset();
  emit selection_cleared();
}

imaging::RgbImage ImageDocument::selected_pixels() const {
  if (!selection_) return model_.image();
  return imaging::copy_rect(model_.image(), *selection_area());
}

std::optional<imaging::Rect> ImageDocument::selection_area() const {
  if (!selection_) return std::nullopt;
  return imaging::Rect{selection_->x0, selection_->y0, selection_->x1, selection_->y1};
}

void ImageDocument::pick_colour(int index) {
  // The index is used directly as a subscript, so it must be a valid palette position.
  const auto& c = imaging::FIXED_PALETTE()[static_cast<std::size_t>(index)];
  current_colour_ = {c[0], c[1], c[2]};
  current_index_ = index;
  emit colour_changed();
}

std::optional<int> ImageDocument::index_at(int x, int y) const {
  const auto& img = model_.image();
  // Valid positions end one before the size: at width 100, x = 99 is read and x = 100 gives
  // nullopt.
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return std::nullopt;
  const std::uint8_t* p = img.at(x, y);
  return imaging::nearest_palette_index(p[0], p[1], p[2]);
}

void ImageDocument::draw_line(int x0, int y0, int x1, int y1, int width) {
  imaging::RgbImage copy = model_.image();
  imaging::draw_line(copy, x0, y0, x1, y1, width, current_colour_);
  mutate(std::move(copy));
}

void ImageDocument::fill(int x, int y, int tolerance, FillScope scope, bool continuous) {
  imaging::RgbImage copy = model_.image();
  const std::optional<imaging::Rect> area =
      scope == FillScope::InSelection ? selection_area() : std::nullopt;
  const int filled = continuous ? imaging::fill_matching(copy, x, y, tolerance, current_colour_, area)
                                : imaging::fill_connected(copy, x, y, tolerance, current_colour_, area);
  // Pixels within the tolerance may already have the colour: only a real
  // change is a step.
  if (filled == 0 || copy == model_.image()) return;
  mutate_keeping_selection(std::move(copy));
}

bool ImageDocument::place_copy(QPoint position) {
  if (!internal_copy_) return false;
  imaging::RgbImage copy = model_.image();
  // When nothing is pasted, the model is left alone and no undo step arises.
  if (!imaging::paste_clipped(copy, *internal_copy_, position.x(), position.y())) return false;
  // The commit drops the selection and the copy; placing puts them back so
  // the user can go on placing copies, one undo step each.
  const auto selection = selection_;
  imaging::RgbImage pixels = *internal_copy_;
  mutate(std::move(copy));
  // By now selection_cleared and changed have gone out, so their direct slots saw no selection.
  selection_ = selection;
  internal_copy_ = std::move(pixels);
  return true;
}

void ImageDocument::place_array(const imaging::ArrayLayout& layout, const imaging::RgbImage& pixels) {
  imaging::RgbImage copy = model_.image();
  // Where copies overlap, later positions paint over earlier ones; the whole array is a single
  // undo step.
  for (const imaging::Point& p : layout.positions) imaging::paste_clipped(copy, pixels, p.x, p.y);
  mutate(std::move(copy));
}

void ImageDocument::crop(const imaging::Rect& area) { mutate(imaging::copy_rect(model_.image(), area)); }

void ImageDocument::place_text(const imaging::PixelText& text, int x, int y) {
  const auto& img = model_.image();
  const imaging::Point at = imaging::text_position(x, y, text.width(), text.height(), img.width, img.height);
  imaging::RgbImage copy = img;
  imaging::composite_text(copy, text, at.x, at.y);
  mutate(std::move(copy));
}

imaging::FillOutcome ImageDocument::content_aware_fill() {
  if (!selection_ || !model_.has_image()) return imaging::FillOutcome::EmptySelection;
  const Selection s = *selection_;
  imaging::RgbImage picture = model_.image();
  const imaging::FillOutcome outcome = imaging::content_aware_fill(picture, s.x0, s.y0, s.x1, s.y1);
  // Any other outcome discards the working copy and keeps the selection, while a successful fill
  // clears it through mutate.
  if (outcome == imaging::FillOutcome::Filled) mutate(std::move(picture));
  return outcome;
}

}  // namespace tramelo::image_processor
