#include "imaging/image_model.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace tramelo::imaging {

TiledSnapshot TiledSnapshot::take(const RgbImage& image, const TiledSnapshot* base) {
  TiledSnapshot s;
  s.width_ = image.width;
  s.height_ = image.height;
  s.cols_ = (image.width + TILE - 1) / TILE;
  s.rows_ = (image.height + TILE - 1) / TILE;
  s.tiles_.resize(static_cast<std::size_t>(s.cols_) * s.rows_);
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
  last_ = {};
}

TiledSnapshot ImageModel::snapshot_current() {
  last_ = TiledSnapshot::take(image_, &last_);
  return last_;
}

void ImageModel::push_undo() {
  undo_.push_back(snapshot_current());
  while (undo_.size() > HISTORY_LIMIT) undo_.pop_front();
  redo_.clear();
}

void ImageModel::mutate(RgbImage picture) {
  push_undo();
  image_ = std::move(picture);
}

bool ImageModel::undo() {
  if (undo_.empty()) return false;
  redo_.push_back(snapshot_current());
  last_ = std::move(undo_.back());
  undo_.pop_back();
  image_ = last_.flatten();
  return true;
}

bool ImageModel::redo() {
  if (redo_.empty()) return false;
  // The mirror of undo, without trimming: the two histories together never
  // hold more than the undo history held before.
  undo_.push_back(snapshot_current());
  last_ = std::move(redo_.back());
  redo_.pop_back();
  image_ = last_.flatten();
  return true;
}

RgbImage ImageModel::last_undo_picture() const {
  return undo_.empty() ? RgbImage{} : undo_.back().flatten();
}

std::size_t ImageModel::history_bytes() const {
  std::vector<const TiledSnapshot*> all;
  for (const auto& s : undo_) all.push_back(&s);
  for (const auto& s : redo_) all.push_back(&s);
  return TiledSnapshot::distinct_bytes(all);
}

}  // namespace tramelo::imaging
