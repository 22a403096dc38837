// The editor's three colour dialogs: "减少色数", "整合相近色" and "自动二值".
// Each shows its result live on the canvas while it is open. Every preview is
// computed from the picture as it was when the dialog opened (the snapshot),
// off the window's thread: a newer setting stops the running computation,
// and a wait row with "停止" shows while one takes long. OK commits the
// result for the current settings as one undo step (waiting for it when it
// is still being computed); every other way of closing puts the snapshot
// back. Exactly one of the two happens per opening.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/config/progress.h"
#include "imaging/colour_reduce.h"
#include "imaging/indexed_image.h"
#include "imaging/merge_colors.h"

class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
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
  ~PreviewDialog() override;

  const imaging::RgbImage& snapshot() const { return snapshot_; }
  bool committed() const { return committed_; }
  QTimer& timer() { return timer_; }

  // Starts computing the preview for the current settings (a running
  // computation is stopped first); it shows when it arrives.
  void preview();
  // True while a preview is being computed.
  bool computing() const { return running_ != nullptr; }
  // The wait row's "停止": the computation ends, the picture shown stays.
  void stop_computing();
  // Shown while a computation takes longer than a moment.
  QWidget* wait_row() const { return wait_row_; }

  void accept() override;
  void reject() override;

 protected:
  // The picture for the current settings, computed off the window's thread;
  // absent leaves the snapshot shown. It captures the settings by value and
  // touches nothing of the dialog but the snapshot (which never changes).
  // An empty job: nothing to compute, the snapshot stays.
  using Job = std::function<std::optional<imaging::RgbImage>(const core::Progress&)>;
  virtual Job job() = 0;
  // After a preview has been shown (the reduction rebuilds its colour table).
  virtual void shown() {}
  // The wait row and the "✔ 确定" / "✘ 取消" row of the colour dialogs.
  void add_buttons(QVBoxLayout* col);
  // Puts the snapshot back (once).
  void restore();

  ImageProcessor* editor_;

 private:
  struct Run;
  void start();
  void finish(const std::shared_ptr<Run>& run);
  void commit();
  void update_wait();

  imaging::RgbImage snapshot_;
  bool committed_ = false;
  QTimer timer_;
  std::shared_ptr<Run> running_;
  std::thread thread_;
  // The result for the current settings, once computed.
  std::optional<imaging::RgbImage> result_;
  bool have_current_ = false;
  bool restart_pending_ = false;
  bool accept_pending_ = false;
  QWidget* wait_row_ = nullptr;
  QProgressBar* wait_bar_ = nullptr;
  QTimer wait_timer_;
  QElapsedTimer wait_clock_;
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
  // Toggles a colour's lock and recomputes at once.
  void toggle_lock(const imaging::Rgb& colour);
  QList<Swatch*> swatches() const;
  const imaging::IndexedImage& last_result() const { return last_; }

 protected:
  Job job() override;
  void shown() override;

 private:
  QButtonGroup* modes_;
  QSpinBox* count_;
  QSlider* slider_;
  QLabel* percent_;
  QWidget* strip_;
  QHBoxLayout* strip_row_;
  std::vector<imaging::Rgb> locked_;
  // Used by one computation at a time, each after the previous one ended.
  std::shared_ptr<imaging::ReduceCache> cache_ = std::make_shared<imaging::ReduceCache>();
  // What the latest computation writes; shown as `last_` when it arrives.
  std::shared_ptr<imaging::IndexedImage> next_;
  imaging::IndexedImage last_;
};

// The merge counts the snapshot's distinct colours once, when it opens
// (stopping at the limit, so a photo is refused at once).
class MergeDialog : public PreviewDialog {
  Q_OBJECT
 public:
  explicit MergeDialog(ImageProcessor* editor);
  void accept() override;

 protected:
  Job job() override;

 private:
  static QString refusal_text();

  QSpinBox* threshold_;
  QLabel* refusal_;
  std::shared_ptr<const imaging::DistinctColours> colours_;
};

class BinaryDialog : public PreviewDialog {
  Q_OBJECT
 public:
  explicit BinaryDialog(ImageProcessor* editor);

 protected:
  Job job() override;

 private:
  QSpinBox* threshold_;
  QComboBox* way_;
  QSlider* slider_;
  QLabel* percent_;
};

}  // namespace tramelo::image_processor
