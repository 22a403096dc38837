// The editor's three colour dialogs: "减少色数", "整合相近色" and "自动二值".
// Each shows its result live on the canvas while it is open. Every preview is
// computed from the picture as it was when the dialog opened (the snapshot);
// OK commits the last result as one undo step, every other way of closing
// puts the snapshot back. Exactly one of the two happens per opening.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "imaging/colour_reduce.h"
#include "imaging/indexed_image.h"
#include "imaging/merge_colors.h"

class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace tramelo::image_processor {

class ImageProcessor;

// A dialog whose result is previewed on the editor's canvas.
class PreviewDialog : public QDialog {
  Q_OBJECT
 public:
  PreviewDialog(ImageProcessor* editor, const QString& title, int width, int height);

  const imaging::RgbImage& snapshot() const { return snapshot_; }
  bool committed() const { return committed_; }
  QTimer& timer() { return timer_; }

  // Recomputes the preview and shows it.
  virtual void preview();

  void accept() override;
  void reject() override;

 protected:
  // The picture for the current settings; absent leaves the snapshot shown.
  virtual std::optional<imaging::RgbImage> compute() = 0;
  // After a preview has been shown (the reduction rebuilds its colour table).
  virtual void shown() {}
  // The "✔ 确定" / "✘ 取消" row of the colour dialogs.
  void add_buttons(QVBoxLayout* col);
  // Puts the snapshot back (once).
  void restore();
  // compute(), or on a failure: restore, close and tell the user (false).
  bool compute_or_give_up(std::optional<imaging::RgbImage>& picture);

  ImageProcessor* editor_;

 private:
  imaging::RgbImage snapshot_;
  bool committed_ = false;
  QTimer timer_;
};

// One colour of the reduction's colour table; a click toggles its lock.
class Swatch : public QFrame {
  Q_OBJECT
 public:
  Swatch(const imaging::Rgb& colour, bool locked, QWidget* parent);
  const imaging::Rgb& colour() const { return colour_; }
  bool locked() const { return locked_; }
 signals:
  void clicked(const imaging::Rgb& colour);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  imaging::Rgb colour_;
  bool locked_;
};

class ReduceDialog : public PreviewDialog {
  Q_OBJECT
 public:
  explicit ReduceDialog(ImageProcessor* editor);

  imaging::ReduceMode mode() const;
  const std::vector<imaging::Rgb>& locked_colours() const { return locked_; }
  const imaging::ReduceCache& cache() const { return cache_; }
  // Toggles a colour's lock and recomputes at once.
  void toggle_lock(const imaging::Rgb& colour);
  QList<Swatch*> swatches() const;
  const imaging::IndexedImage& last_result() const { return last_; }

 protected:
  std::optional<imaging::RgbImage> compute() override;
  void shown() override;

 private:
  QButtonGroup* modes_;
  QSpinBox* count_;
  QSlider* slider_;
  QLabel* percent_;
  QWidget* strip_;
  QHBoxLayout* strip_row_;
  std::vector<imaging::Rgb> locked_;
  imaging::ReduceCache cache_;
  imaging::IndexedImage last_;
};

// The merge counts the snapshot's distinct colours once, when it opens
// (stopping at the limit, so a photo is refused at once), and computes its
// previews on a thread of its own: a newer threshold cancels the running
// one, and the window stays responsive on a big picture.
class MergeDialog : public PreviewDialog {
  Q_OBJECT
 public:
  explicit MergeDialog(ImageProcessor* editor);
  ~MergeDialog() override;
  void preview() override;
  void accept() override;
  void reject() override;
  // True while a preview is being computed in the background.
  bool computing() const { return worker_.joinable() && !done_.load(); }

 protected:
  std::optional<imaging::RgbImage> compute() override;

 private:
  void stop_worker();
  static QString refusal_text();
  void show_result(std::uint64_t generation, std::shared_ptr<imaging::MergeOutcome> outcome);

  QSpinBox* threshold_;
  QLabel* refusal_;
  imaging::DistinctColours colours_;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::atomic<bool> done_{true};
  std::uint64_t generation_ = 0;
};

class BinaryDialog : public PreviewDialog {
  Q_OBJECT
 public:
  explicit BinaryDialog(ImageProcessor* editor);

 protected:
  std::optional<imaging::RgbImage> compute() override;

 private:
  QSpinBox* threshold_;
  QComboBox* way_;
  QSlider* slider_;
  QLabel* percent_;
};

}  // namespace tramelo::image_processor
