// The editor's picture with its undo and redo histories.
//
//   ImageModel m;
//   m.load(picture);            // empties both histories
//   m.mutate(edited);           // one user action, one undo step
//   m.undo(); m.redo();
//
// The histories hold whole pictures as far as any caller can tell, but each
// entry is a grid of 64 x 64 tiles shared copy-on-write with its neighbours:
// committing compares the picture with the last snapshot tile by tile and
// keeps the unchanged tiles, so 25 local edits of a 12-megapixel photo cost a
// few tiles each instead of 36 MB each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <deque>
#include <memory>
#include <vector>

#include "imaging/flood_fill.h"
#include "imaging/rgb_image.h"

namespace tramelo::imaging {

// A picture held as shared immutable tiles.
class TiledSnapshot {
 public:
  static constexpr int TILE = 64;

  TiledSnapshot() = default;
  // Tiles of `image`; a tile equal to the same tile of `base` (same size
  // picture) is shared with it rather than copied.
  static TiledSnapshot take(const RgbImage& image, const TiledSnapshot* base = nullptr);
  RgbImage flatten() const;
  // This snapshot with the tiles that meet `area` taken again from `image`
  // (a picture of the same size); the other tiles stay shared.
  TiledSnapshot with_area(const RgbImage& image, const Rect& area) const;
  // Writes the tiles that meet `area` into `image` (same size).
  void restore_area(RgbImage& image, const Rect& area) const;
  // Writes into `image` (same size as both) the tiles in which this snapshot
  // differs from `other`, and answers the area they cover (empty when none).
  Rect restore_differences(RgbImage& image, const TiledSnapshot& other) const;

  int width() const { return width_; }
  int height() const { return height_; }
  // Bytes of the tiles that no other snapshot holds (what this one costs).
  std::size_t unshared_bytes() const;
  // Bytes of the distinct tiles of all `snapshots` together.
  static std::size_t distinct_bytes(const std::vector<const TiledSnapshot*>& snapshots);

 private:
  using Tile = std::vector<std::uint8_t>;
  int width_ = 0, height_ = 0, cols_ = 0, rows_ = 0;
  std::vector<std::shared_ptr<const Tile>> tiles_;
  // Calls f(tile index, x0, y0, w, h) for every tile that meets `area`.
  template <class F>
  void for_tiles_in(const Rect& area, F&& f) const;
};

class ImageModel {
 public:
  static constexpr std::size_t HISTORY_LIMIT = 25;

  bool has_image() const { return !image_.empty(); }
  const RgbImage& image() const { return image_; }
  // Direct access for previews: changes made here touch no history.
  RgbImage& image_for_preview() {
    last_is_current_ = false;
    area_edit_open_ = false;
    return image_;
  }

  // An edit of a small area (a brush stroke) without whole-picture copies:
  //   m.begin_area_edit();
  //   paint into m.image_for_area_edit() ...;
  //   m.commit_area(changed);   // one undo step; or m.cancel_area(changed)
  // Costs in proportion to the changed area, except for the first edit after
  // a load or a whole-picture change, which snapshots the picture once.
  void begin_area_edit();
  RgbImage& image_for_area_edit() { return image_; }
  void commit_area(const Rect& changed);
  // Puts back the pixels of `changed` from before the edit.
  void cancel_area(const Rect& changed);
  // The area the latest undo or redo changed (the whole picture when the
  // size changed).
  const Rect& last_change() const { return last_change_; }
  int original_width() const { return original_w_; }
  int original_height() const { return original_h_; }

  // Takes the picture as the image; original size := its size; no history.
  void load(RgbImage picture);
  // The previous picture goes onto the undo history; redo is emptied.
  void mutate(RgbImage picture);
  // Appends the current picture to the undo history (oldest dropped beyond
  // 25) and empties the redo history.
  void push_undo();
  // Each does nothing and answers false when its history is empty.
  bool undo();
  bool redo();
  // The latest undo entry as a picture (a stroke cancelled with no start
  // picture known falls back on it); empty when there is none.
  RgbImage last_undo_picture() const;

  // Changed since the picture was loaded or last marked clean (saved): the
  // clean point is a state of the history, so undoing back to it makes the
  // picture unmodified again, and an edit painted but not yet committed
  // counts as a change. A clean point trimmed off the history or dropped
  // with the redo history is never reached again.
  bool modified() const { return area_edit_open_ || !clean_ || *clean_ != state_; }
  void mark_clean() { clean_ = state_; }
  bool area_edit_open() const { return area_edit_open_; }
  // Names the picture's current state (equal names, equal pictures).
  std::uint64_t state() const { return state_; }
  // Takes an area edit left open (a stroke still painting) into the history
  // as one step of its own; nothing when none is open.
  void close_area_edit();

  std::size_t undo_count() const { return undo_.size(); }
  std::size_t redo_count() const { return redo_.size(); }
  // Bytes held by both histories (shared tiles counted once).
  std::size_t history_bytes() const;

 private:
  TiledSnapshot snapshot_current();

  RgbImage image_;
  int original_w_ = 0, original_h_ = 0;
  std::deque<TiledSnapshot> undo_;
  std::deque<TiledSnapshot> redo_;
  // The state name of each history entry, beside it.
  std::deque<std::uint64_t> undo_states_, redo_states_;
  std::uint64_t state_ = 0, next_state_ = 1;
  std::optional<std::uint64_t> clean_;
  // The latest snapshot of any picture, the base the next one diffs against.
  TiledSnapshot last_;
  // True while `last_` holds exactly the current picture.
  bool last_is_current_ = false;
  bool area_edit_open_ = false;
  Rect last_change_{0, 0, 0, 0};
  // Makes the history hold `previous` (the picture before this change).
  void push_history(TiledSnapshot previous);
  // image_ := `target`, copying only what differs from `last_` when the
  // sizes agree; sets last_change_.
  void become(TiledSnapshot target);
};

}  // namespace tramelo::imaging
