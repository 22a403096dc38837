/*
 * Records edits of one picture as undo steps, using snapshots whose unchanged tiles are shared by
 * pointer. For a recorded change, last_ is brought level with image_ and the picture before the
 * change goes to push_history; undo and redo hand a stored snapshot to become, which makes it the
 * picture again. State names sit in deques parallel to the snapshots and must grow and shrink with
 * them. During an area edit image_ runs ahead of last_, so undo, redo and new snapshots close that
 * edit first.
 */
#include "imaging/image_model.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace tramelo::imaging {

TiledSnapshot TiledSnapshot::take(const RgbImage& image, const TiledSnapshot* base) {
  TiledSnapshot s;
  s.width_ = image.width;
  s.height_ = image.height;
  // Rounds up so that a narrower last tile covers the remainder: a width of 100 gives (100 + 63) /
  // 64 = 2 columns, the second 36 pixels wide.
  s.cols_ = (image.width + TILE - 1) / TILE;
  s.rows_ = (image.height + TILE - 1) / TILE;
  s.tiles_.resize(static_cast<std::size_t>(s.cols_) * s.rows_);
  // Equal sizes give equal grids, so index i names the same tile with the same byte count in both;
  // the comparison below depends on that.
  const bool same_shape = base && base->width_ == image.width && base->height_ == image.height;
  for (int ty = 0; ty < s.rows_; ++ty) {
    const int y0 = ty * TILE, h = std::min(TILE, image.height - y0);
    for (int tx = 0; tx < s.cols_; ++tx) {
      const int x0 = tx * TILE, w = std::min(TILE, image.width - x0);
      const std::size_t row = static_cast<std::size_t>(w) * 3;
      const std::size_t i = static_cast<std::size_t>(ty) * s.cols_ + tx;
      if (same_shape) {
        const Tile& old = *base->tiles_[i];
        bool equal = true;
        for (int y = 0; y < h && equal; ++y)
          equal = std::memcmp(old.data() + y * row, image.at(x0, y0 + y), row) == 0;
        if (equal) {
          s.tiles_[i] = base->tiles_[i];
          continue;
        }
      }
      auto tile = std::make_shared<Tile>(row * h);
      for (int y = 0; y < h; ++y) std::memcpy(tile->data() + y * row, image.at(x0, y0 + y), row);
      s.tiles_[i] = std::move(tile);
    }
  }
  return s;
}

RgbImage TiledSnapshot::flatten() const {
  RgbImage out(width_, height_);
  for (int ty = 0; ty < rows_; ++ty) {
    const int y0 = ty * TILE, h = std::min(TILE, height_ - y0);
    for (int tx = 0; tx < cols_; ++tx) {
      const int x0 = tx * TILE, w = std::min(TILE, width_ - x0);
      const std::size_t row = static_cast<std::size_t>(w) * 3;
      const Tile& tile = *tiles_[static_cast<std::size_t>(ty) * cols_ + tx];
      for (int y = 0; y < h; ++y) std::memcpy(out.at(x0, y0 + y), tile.data() + y * row, row);
    }
  }
  return out;
}

template <class F>
void TiledSnapshot::for_tiles_in(const Rect& area, F&& f) const {
  const int x0 = std::max(0, area.x0), y0 = std::max(0, area.y0);
  const int x1 = std::min(width_, area.x1), y1 = std::min(height_, area.y1);
  // Needed because integer division cuts toward zero: with x1 = 0, (x1 - 1) / TILE is 0, and an
  // empty area could still visit a tile.
  if (x1 <= x0 || y1 <= y0) return;
  for (int ty = y0 / TILE; ty <= (y1 - 1) / TILE; ++ty)
    for (int tx = x0 / TILE; tx <= (x1 - 1) / TILE; ++tx)
      f(static_cast<std::size_t>(ty) * cols_ + tx, tx * TILE, ty * TILE, std::min(TILE, width_ - tx * TILE),
        std::min(TILE, height_ - ty * TILE));
}

TiledSnapshot TiledSnapshot::with_area(const RgbImage& image, const Rect& area) const {
  TiledSnapshot s = *this;
  for_tiles_in(area, [&](std::size_t i, int x0, int y0, int w, int h) {
    const std::size_t row = static_cast<std::size_t>(w) * 3;
    auto tile = std::make_shared<Tile>(row * h);
    for (int y = 0; y < h; ++y) std::memcpy(tile->data() + y * row, image.at(x0, y0 + y), row);
    s.tiles_[i] = std::move(tile);
  });
  return s;
}

void TiledSnapshot::restore_area(RgbImage& image, const Rect& area) const {
  for_tiles_in(area, [&](std::size_t i, int x0, int y0, int w, int h) {
    const std::size_t row = static_cast<std::size_t>(w) * 3;
    for (int y = 0; y < h; ++y) std::memcpy(image.at(x0, y0 + y), tiles_[i]->data() + y * row, row);
  });
}

Rect TiledSnapshot::restore_differences(RgbImage& image, const TiledSnapshot& other) const {
  // Starts inside out so that the first differing tile sets all four sides; if none differs, x1
  // stays 0 and the empty rectangle is returned.
  Rect changed{width_, height_, 0, 0};
  for_tiles_in({0, 0, width_, height_}, [&](std::size_t i, int x0, int y0, int w, int h) {
    // Compares pointers, not pixels: a tile stored twice with equal content counts as changed,
    // which costs a copy but gives the same picture.
    if (tiles_[i] == other.tiles_[i]) return;
    const std::size_t row = static_cast<std::size_t>(w) * 3;
    for (int y = 0; y < h; ++y) std::memcpy(image.at(x0, y0 + y), tiles_[i]->data() + y * row, row);
    changed = {std::min(changed.x0, x0), std::min(changed.y0, y0), std::max(changed.x1, x0 + w),
               std::max(changed.y1, y0 + h)};
  });
  return changed.x1 > changed.x0 ? changed : Rect{0, 0, 0, 0};
}

std::size_t TiledSnapshot::unshared_bytes() const {
  std::size_t n = 0;
  for (const auto& t : tiles_)
    if (t.use_count() == 1) n += t->size();
  return n;
}

std::size_t TiledSnapshot::distinct_bytes(const std::vector<const TiledSnapshot*>& snapshots) {
  std::unordered_set<const Tile*> seen;
  std::size_t n = 0;
  for (const auto* s : snapshots)
    for (const auto& t : s->tiles_)
      if (seen.insert(t.get()).second) n += t->size();
  return n;
}

void ImageModel::load(RgbImage picture) {
  image_ = std::move(picture);
  original_w_ = image_.width;
  original_h_ = image_.height;
  undo_.clear();
  redo_.clear();
  undo_states_.clear();
  redo_states_.clear();
  // next_state_ is not reset, so a state name from before the load does not come back for another
  // picture.
  state_ = next_state_++;
  clean_ = state_;
  last_ = {};
  last_is_current_ = false;
  area_edit_open_ = false;
}

TiledSnapshot ImageModel::snapshot_current() {
  // An area edit still open has painted the picture behind `last_`'s back:
  // it ends here as a step of its own, so no painted pixel is left outside
  // the history or named as the state before it.
  close_area_edit();
  if (!last_is_current_) {
    last_ = TiledSnapshot::take(image_, &last_);
    last_is_current_ = true;
  }
  return last_;
}

// state_ must still name `previous` on entry: that name is stored beside it before a new one is
// given out.
void ImageModel::push_history(TiledSnapshot previous) {
  undo_.push_back(std::move(previous));
  undo_states_.push_back(state_);
  while (undo_.size() > HISTORY_LIMIT) {
    undo_.pop_front();
    undo_states_.pop_front();
  }
  redo_.clear();
  redo_states_.clear();
  state_ = next_state_++;
}

// snapshot_current runs first and may push an open area edit as its own step, so the steps stay in
// the order they were made.
void ImageModel::push_undo() { push_history(snapshot_current()); }

void ImageModel::mutate(RgbImage picture) {
  push_undo();
  image_ = std::move(picture);
  last_is_current_ = false;
  area_edit_open_ = false;
}

void ImageModel::begin_area_edit() {
  // Called for its effect: last_ now equals image_, and commit_area and cancel_area rely on it as
  // the picture before the edit.
  snapshot_current();
  area_edit_open_ = true;
}

void ImageModel::commit_area(const Rect& changed) {
  if (!area_edit_open_) return;  // already taken into another step
  area_edit_open_ = false;
  // `last_` is still the picture from before the edit: it becomes the undo
  // step, and the new current snapshot shares every tile outside `changed`.
  TiledSnapshot before = last_;
  // `changed` must cover every painted pixel: last_is_current_ stays true, yet last_ takes in only
  // the tiles that `changed` meets.
  last_ = before.with_area(image_, changed);
  push_history(std::move(before));
}

void ImageModel::cancel_area(const Rect& changed) {
  if (!area_edit_open_) return;
  area_edit_open_ = false;
  last_.restore_area(image_, changed);
}

void ImageModel::become(TiledSnapshot target) {
  // restore_differences skips the tiles that target and last_ share, so it is right only while
  // image_ holds exactly what last_ holds.
  if (target.width() == image_.width && target.height() == image_.height && last_is_current_) {
    last_change_ = target.restore_differences(image_, last_);
  } else {
    image_ = target.flatten();
    last_change_ = {0, 0, image_.width, image_.height};
  }
  last_ = std::move(target);
  last_is_current_ = true;
}

void ImageModel::close_area_edit() {
  if (!area_edit_open_) return;
  // The painted area is unknown here: the snapshot compares every tile with
  // the one from before the edit and keeps only those that differ.
  area_edit_open_ = false;
  TiledSnapshot before = last_;
  last_ = TiledSnapshot::take(image_, &before);
  last_is_current_ = true;
  push_history(std::move(before));
}

bool ImageModel::undo() {
  // An open edit becomes the newest step, so it is the one undone below and can be redone
  // afterwards.
  close_area_edit();
  if (undo_.empty()) return false;
  redo_.push_back(snapshot_current());
  redo_states_.push_back(state_);
  // The name returns with the picture: after a first load (state 1) and one mutate (state 2), undo
  // puts 2 on the redo side and makes state_ 1 again, which modified() compares with the clean
  // point.
  state_ = undo_states_.back();
  undo_states_.pop_back();
  TiledSnapshot target = std::move(undo_.back());
  undo_.pop_back();
  become(std::move(target));
  return true;
}

bool ImageModel::redo() {
  if (area_edit_open_) {
    // Taking the open edit in is a new edit, which empties the redo
    // history: nothing is left to redo.
    close_area_edit();
    return false;
  }
  if (redo_.empty()) return false;
  // The mirror of undo, without trimming: the two histories together never
  // hold more than the undo history held before.
  undo_.push_back(snapshot_current());
  undo_states_.push_back(state_);
  state_ = redo_states_.back();
  redo_states_.pop_back();
  TiledSnapshot target = std::move(redo_.back());
  redo_.pop_back();
  become(std::move(target));
  return true;
}

RgbImage ImageModel::last_undo_picture() const {
  return undo_.empty() ? RgbImage{} : undo_.back().flatten();
}

// last_ is not in the list, so tiles held by the current snapshot alone are not counted.
std::size_t ImageModel::history_bytes() const {
  std::vector<const TiledSnapshot*> all;
  for (const auto& s : undo_) all.push_back(&s);
  for (const auto& s : redo_) all.push_back(&s);
  return TiledSnapshot::distinct_bytes(all);
}

}  // namespace tramelo::imaging
