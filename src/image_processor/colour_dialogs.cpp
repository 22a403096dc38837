/*
 * Runs modal dialogs that preview a colour change in the editor and apply it as one edit when
 * confirmed. PreviewDialog holds the picture from its opening as a snapshot; a changed setting
 * leads to preview(), which asks the subclass for a job and runs it on a thread. The thread queues
 * finish() back to the window's thread, where the result is shown, dropped or committed. Just one
 * computation runs at a time, and newer settings wait for the old one to stop. Subclass
 * constructors call preview() last, because job() reads their controls.
 */
#include "image_processor/colour_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "image_processor/editor_look.h"
#include "image_processor/editor_widgets.h"
#include "dialogs/message_box.h"
#include "image_processor/image_processor.h"
#include "imaging/binary.h"
#include "imaging/merge_colors.h"

namespace tramelo::image_processor {

namespace {

QLabel* note(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  l->setStyleSheet(QString("font-size: 11px; color: %1;").arg(TEXT_LIGHT));
  return l;
}

QSlider* percent_slider(QWidget* parent) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setRange(0, 100);
  s->setValue(100);
  return s;
}

// Two digits per channel with a leading zero: {255, 10, 0} gives #FF0A00.
QString hex(const imaging::Rgb& c) {
  return QString("#%1%2%3")
      .arg(c[0], 2, 16, QChar('0'))
      .arg(c[1], 2, 16, QChar('0'))
      .arg(c[2], 2, 16, QChar('0'))
      .toUpper();
}

}  // namespace

// ---- PreviewDialog ----

// What a computation and the dialog share: the computation's thread writes
// the answer, then hands the run back to the dialog on the window's thread.
struct PreviewDialog::Run {
  // Set on the window's thread and polled by the job through core::Progress, hence atomic.
  std::atomic<bool> stop{false};
  // Thousandths of the work: a reported fraction of 0.25 is stored as 250.
  std::atomic<int> permille{-1};  // -1: no fraction reported yet
  // This and `failure` need no lock: the thread writes them before it queues finish(), which joins
  // the thread before reading. Empty without a failure means there is no new picture.
  std::optional<imaging::RgbImage> picture;
  std::exception_ptr failure;
};

PreviewDialog::PreviewDialog(ImageProcessor* editor, const QString& title, int width, int height)
    : QDialog(editor), editor_(editor), snapshot_(editor->document().image()) {
  setWindowTitle(title);
  setModal(true);
  // Qt deletes the dialog when it closes, so it has to be created with new.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(width, height);
  // Each restart pushes the timeout back, so a burst of changes, such as a dragged slider, leads
  // to one preview.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &PreviewDialog::preview);

  wait_row_ = new QWidget(this);
  wait_row_->setObjectName("wait");
  auto* row = new QHBoxLayout(wait_row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(text_label("正在计算预览…", wait_row_));
  wait_bar_ = new QProgressBar(wait_row_);
  wait_bar_->setTextVisible(false);
  wait_bar_->setFixedHeight(10);
  row->addWidget(wait_bar_, 1);
  auto* stop = new QPushButton("停止", wait_row_);
  stop->setObjectName("stop");
  connect(stop, &QPushButton::clicked, this, &PreviewDialog::stop_computing);
  row->addWidget(stop);
  wait_row_->hide();
  wait_timer_.setInterval(100);
  connect(&wait_timer_, &QTimer::timeout, this, &PreviewDialog::update_wait);
}

PreviewDialog::~PreviewDialog() {
  // The computation reads the snapshot: it ends before the snapshot goes.
  if (running_) running_->stop = true;
  // Destroying a std::thread that is still joinable would end the program. A finish() call already
  // queued is dropped by Qt along with the dialog.
  if (thread_.joinable()) thread_.join();
}

void PreviewDialog::preview() {
  if (committed_) return;
  // Cleared before anything else, so that accept() does not commit a result made with older
  // settings.
  have_current_ = false;
  if (running_) {
    // The running computation is for older settings: it stops, and the new
    // one starts once it has handed its run back.
    running_->stop = true;
    restart_pending_ = true;
    return;
  }
  start();
}

void PreviewDialog::start() {
  // job() runs on the window's thread, where it may read the controls; the work it returns runs on
  // the other thread. An empty job means there is nothing to compute, which counts as a current
  // result without a picture.
  Job work = job();
  if (!work) {
    result_.reset();
    have_current_ = true;
    if (accept_pending_) commit();
    return;
  }
  auto run = std::make_shared<Run>();
  // Both the thread and the dialog own the run, so it outlives whichever lets go first.
  running_ = run;
  // thread_ must not be joinable here, as assigning over a joinable thread ends the program.
  // preview() comes here only with no run open, and finish() joins before it restarts.
  thread_ = std::thread([this, run, work = std::move(work)] {
    core::Progress progress;
    progress.is_cancelled = [&run] { return run->stop.load(); };
    progress.on_fraction = [&run](double f) { run->permille = static_cast<int>(f * 1000); };
    try {
      run->picture = work(progress);
    } catch (...) {
      // An exception that left the thread's function would end the program; it is carried to
      // finish() instead.
      run->failure = std::current_exception();
    }
    // The dialog joins this thread before it goes, so it is still there.
    QMetaObject::invokeMethod(this, [this, run] { finish(run); }, Qt::QueuedConnection);
  });
  wait_clock_.start();
  wait_timer_.start();
}

// The order of the tests matters: a closed dialog ignores the run, a failure closes the dialog
// even if a restart waits, and a restart discards the old answer whether or not the job stopped in
// time.
void PreviewDialog::finish(const std::shared_ptr<Run>& run) {
  // Queuing this call was the thread's last step, so the join hardly waits.
  if (thread_.joinable()) thread_.join();
  running_.reset();
  wait_timer_.stop();
  wait_row_->hide();
  if (committed_) return;
  if (run->failure) {
    // Out of memory on a big picture, say: the snapshot goes back, the
    // dialog closes and the user learns why.
    QString text;
    try {
      // Thrown again so that failure_text() is called inside a handler, with the exception
      // current.
      std::rethrow_exception(run->failure);
    } catch (...) {
      text = ImageDocument::failure_text(windowTitle());
    }
    restore();
    QDialog::reject();
    // The box belongs to the editor, because this dialog is already closing.
    dialogs::MessageBox::warning(editor_, "错误", text);
    return;
  }
  if (restart_pending_) {
    restart_pending_ = false;
    start();
    return;
  }
  // have_current_ stays false, so a later accept() computes again.
  if (run->stop) return;  // stopped by the user: the picture shown stays
  result_ = std::move(run->picture);
  have_current_ = true;
  // Without a result the snapshot is shown, which also removes an earlier preview.
  editor_->document().show_preview(result_ ? *result_ : snapshot_);
  // Called before a pending commit, while the dialog is still open, so a subclass can update its
  // controls from the result.
  shown();
  if (accept_pending_) commit();
}

// Only asks: the job ends when it next checks the flag. A job that never checks runs to its end,
// and finish() then drops its picture. A waiting confirmation is withdrawn too, so the dialog
// stays open.
void PreviewDialog::stop_computing() {
  accept_pending_ = false;
  restart_pending_ = false;
  if (running_) running_->stop = true;
}

void PreviewDialog::update_wait() {
  // Quick computations never show the row, so it does not flicker.
  if (!running_ || wait_clock_.elapsed() < 300) return;
  const int permille = running_->permille.load();
  wait_bar_->setRange(0, permille < 0 ? 0 : 1000);  // no fraction yet: a busy bar
  if (permille >= 0) wait_bar_->setValue(permille);
  wait_row_->show();
}

// Confirms the settings as they stand now. A change still waiting on the timer is computed at
// once, and so is a preview that the user stopped earlier.
void PreviewDialog::accept() {
  if (committed_) return;
  if (timer_.isActive()) {
    timer_.stop();
    preview();
  } else if (!have_current_ && !running_) {
    preview();
  }
  // Tested after preview(), because an empty job makes the result current at once and the dialog
  // can then close directly.
  if (!have_current_) {
    // Committed when the result for the current settings arrives.
    accept_pending_ = true;
    return;
  }
  commit();
}

void PreviewDialog::commit() {
  accept_pending_ = false;
  // From here on preview(), finish() and restore() leave the picture alone.
  committed_ = true;
  timer_.stop();
  // The snapshot goes back first so that the history holds it and the
  // result is one step.
  editor_->document().show_preview(snapshot_);
  // Without a result there is no mutate() call, and the editor keeps the snapshot.
  if (result_) editor_->document().mutate(std::move(*result_));
  // The base class version closes the dialog; the class's own accept() would return at once, as
  // committed_ is set.
  QDialog::accept();
}

void PreviewDialog::reject() {
  stop_computing();
  restore();
  QDialog::reject();
}

// committed_ means that the dialog is done with the picture, by commit or by cancel. The test
// keeps a late reject() from putting the snapshot over a committed result.
void PreviewDialog::restore() {
  if (committed_) return;
  committed_ = true;
  timer_.stop();
  editor_->document().show_preview(snapshot_);
}

void PreviewDialog::add_buttons(QVBoxLayout* col) {
  // The wait row gets its place in the layout here, just above the buttons, so each subclass has
  // to call this from its constructor.
  col->addWidget(wait_row_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* ok = new QPushButton("✔ 确定", this);
  ok->setObjectName("ok");
  ok->setMinimumWidth(96);
  ok->setStyleSheet("QPushButton { background: #16A34A; color: white; font-weight: bold; border: none; "
                    "border-radius: 4px; padding: 6px 12px; }");
  auto* cancel = new QPushButton("✘ 取消", this);
  cancel->setObjectName("cancel");
  cancel->setMinimumWidth(96);
  cancel->setStyleSheet("QPushButton { background: white; color: #DC2626; font-weight: bold; "
                        "border: 1px solid #DC2626; border-radius: 4px; padding: 6px 12px; }");
  // accept() and reject() are virtual, so the buttons reach the overrides, such as
  // MergeDialog::accept().
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(ok);
  row->addWidget(cancel);
  col->addLayout(row);
}

// ---- Swatch ----

Swatch::Swatch(const imaging::Rgb& colour, bool locked, QWidget* parent)
    : QFrame(parent), colour_(colour), locked_(locked) {
  setFixedSize(22, 22);
  setCursor(Qt::PointingHandCursor);
  // Style sheets name a class inside a namespace with "--" for "::"; the
  // plain class name would match nothing and leave the swatch blank.
  setStyleSheet(QString("tramelo--image_processor--Swatch { background: rgb(%1, %2, %3); border: %4; }")
                    .arg(colour[0])
                    .arg(colour[1])
                    .arg(colour[2])
                    .arg(locked ? "2px solid #F59E0B" : "1px solid #C9CFDA"));
  setToolTip(hex(colour) + (locked ? "  🔒已锁定（单击解锁）" : "  单击锁定"));
}

void Swatch::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked(colour_);
}

// ---- ReduceDialog ----

ReduceDialog::ReduceDialog(ImageProcessor* editor) : PreviewDialog(editor, "减少色数", 440, 380) {
  setObjectName("ReduceDialog");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 12, 14, 12);
  col->setSpacing(8);

  auto* mode_row = new QHBoxLayout;
  mode_row->addWidget(text_label("仿色模式", this));
  modes_ = new QButtonGroup(this);
  const char* names[] = {"无仿色", "扩散", "图案"};
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(names[i], this);
    r->setObjectName(QString("mode%1").arg(i));
    modes_->addButton(r, i);
    mode_row->addWidget(r);
  }
  modes_->button(0)->setChecked(true);
  mode_row->addStretch(1);
  col->addLayout(mode_row);

  auto* count_row = new QHBoxLayout;
  count_row->addWidget(text_label("最大色数", this));
  count_ = number_box(2, 256, 8, this, 72);
  count_->setObjectName("count");
  count_row->addWidget(count_);
  count_row->addWidget(text_label("色（2-256，自动挑选图片中最具代表性的颜色）", this));
  count_row->addStretch(1);
  col->addLayout(count_row);

  auto* dither_row = new QHBoxLayout;
  dither_row->addWidget(text_label("仿色", this));
  slider_ = percent_slider(this);
  slider_->setObjectName("strength");
  percent_ = text_label("100%", this);
  dither_row->addWidget(slider_, 1);
  dither_row->addWidget(percent_);
  col->addLayout(dither_row);

  col->addWidget(note("无仿色：纯色块；扩散：误差扩散网点（百分比越高渐变越密）；图案：规则棋盘网点", this));

  auto* table_row = new QHBoxLayout;
  auto* caption = text_label("颜色表", this);
  caption->setStyleSheet(caption->styleSheet() + " font-weight: bold;");
  table_row->addWidget(caption);
  table_row->addWidget(text_label("单击色块 🔒锁定/解锁（锁定色不会被量化掉）", this));
  table_row->addStretch(1);
  col->addLayout(table_row);

  auto* scroll = new QScrollArea(this);
  scroll->setFixedHeight(90);
  scroll->setWidgetResizable(true);
  strip_ = new QWidget(scroll);
  strip_row_ = new QHBoxLayout(strip_);
  strip_row_->setContentsMargins(4, 4, 4, 4);
  strip_row_->setSpacing(3);
  // The stretch stays last: shown() inserts the swatches before it, which keeps them packed to the
  // left.
  strip_row_->addStretch(1);
  scroll->setWidget(strip_);
  col->addWidget(scroll);
  col->addStretch(1);
  add_buttons(col);

  // The strength is offered for diffusion only; the other two modes leave the slider disabled.
  auto sync_slider = [this] { slider_->setEnabled(mode() == imaging::ReduceMode::Diffusion); };
  sync_slider();
  percent_->setEnabled(slider_->isEnabled());
  connect(modes_, &QButtonGroup::idClicked, this, [this, sync_slider] {
    sync_slider();
    percent_->setEnabled(slider_->isEnabled());
    preview();
  });
  // The count and the slider can change many times in a row and wait 120 ms; a click on a mode
  // previews at once.
  connect(count_, qOverload<int>(&QSpinBox::valueChanged), this, [this] { timer().start(120); });
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    percent_->setText(QString("%1%").arg(v));
    timer().start(120);
  });
  preview();
}

imaging::ReduceMode ReduceDialog::mode() const {
  switch (modes_->checkedId()) {
    case 1: return imaging::ReduceMode::Diffusion;
    case 2: return imaging::ReduceMode::Pattern;
    default: return imaging::ReduceMode::None;
  }
}

// Locks compare exact colours. The swatches are not touched here: shown() rebuilds them with the
// new frames once the preview is in.
void ReduceDialog::toggle_lock(const imaging::Rgb& colour) {
  auto it = std::find(locked_.begin(), locked_.end(), colour);
  if (it == locked_.end())
    locked_.push_back(colour);
  else
    locked_.erase(it);
  preview();
}

QList<Swatch*> ReduceDialog::swatches() const { return strip_->findChildren<Swatch*>(); }

PreviewDialog::Job ReduceDialog::job() {
  // A fresh image per job. The thread fills it, and shown() copies it to last_ only for a result
  // that is used, so a stopped run leaves the last table as it was.
  auto out = next_ = std::make_shared<imaging::IndexedImage>();
  // Settings are captured by value, so the controls may change during the run. The snapshot is
  // captured by reference, which holds because the destructor joins the thread first.
  return [&picture = snapshot(), cache = cache_, out, n = count_->value(), fraction = slider_->value() / 100.0,
          mode = mode(), locked = locked_](const core::Progress& progress) -> std::optional<imaging::RgbImage> {
    *out = imaging::calc_reduce(picture, n, fraction, mode, locked, *cache, true, progress);
    if (out->pixels() == 0) return std::nullopt;  // stopped
    return imaging::to_rgb(*out);
  };
}

void ReduceDialog::shown() {
  last_ = *next_;
  // Deleting a widget also takes it out of its layout at once, so the insert positions below start
  // again from 0.
  for (Swatch* s : swatches()) delete s;
  // Palette entries that no pixel uses get no swatch: with 8 entries and 6 in use, the strip shows
  // 6.
  std::vector<bool> used(last_.palette.size(), false);
  for (std::uint8_t i : last_.index) used[i] = true;
  int at = 0;
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (!used[i]) continue;
    const imaging::Rgb& c = last_.palette[i];
    const bool locked = std::find(locked_.begin(), locked_.end(), c) != locked_.end();
    auto* s = new Swatch(c, locked, strip_);
    // Rebuilding the table from a click's own handler: the lock changes once
    // the click has been delivered.
    connect(s, &Swatch::clicked, this, [this](const imaging::Rgb& colour) {
      // The colour is captured by value, since the swatch that sent it may be gone when the timer
      // fires.
      QTimer::singleShot(0, this, [this, colour] { toggle_lock(colour); });
    });
    strip_row_->insertWidget(at++, s);
  }
}

// ---- MergeDialog ----

MergeDialog::MergeDialog(ImageProcessor* editor) : PreviewDialog(editor, "整合相近色", 420, 220) {
  setObjectName("MergeDialog");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 12, 14, 12);
  col->setSpacing(8);
  auto* row = new QHBoxLayout;
  row->addWidget(text_label("合并阈值", this));
  // The longest distance, black to white, is 255 times the square root of 3, about 441.7, so 442
  // takes in any pair of colours.
  threshold_ = number_box(1, 442, 100, this, 64);
  threshold_->setObjectName("threshold");
  row->addWidget(threshold_);
  row->addWidget(text_label("(RGB 欧氏距离)", this));
  row->addStretch(1);
  col->addLayout(row);
  col->addWidget(note("范围 1-442：值越小只合并越接近的颜色；100 左右=合并相近颜色，越大合并越多，"
                      "442 全部合为一色（纯黑到纯白距离约 442）。",
                      this));
  refusal_ = note({}, this);
  refusal_->setObjectName("refusal");
  refusal_->setStyleSheet("font-size: 11px; color: #DC2626;");
  refusal_->hide();
  col->addWidget(refusal_);
  col->addStretch(1);
  add_buttons(col);
  connect(threshold_, qOverload<int>(&QSpinBox::valueChanged), this, [this] { timer().start(300); });
  // Counted once, since the snapshot stays the same while the dialog is open; the jobs share the
  // table read-only. It has to exist before preview(), because job() looks at it.
  colours_ = std::make_shared<const imaging::DistinctColours>(imaging::count_distinct_colours(snapshot()));
  if (colours_->over_limit) {
    refusal_->setText(refusal_text());
    refusal_->show();
  }
  preview();
}

QString MergeDialog::refusal_text() {
  return QString("图片颜色超过 %1 种，无法整合；请先用「减少色数」。").arg(imaging::MERGE_MAX_COLOURS);
}

PreviewDialog::Job MergeDialog::job() {
  // Refused: the picture shown stays the snapshot, nothing to compute.
  if (colours_->over_limit) return {};
  return [&picture = snapshot(), colours = colours_,
          threshold = double(threshold_->value())](const core::Progress& progress) {
    return std::move(imaging::merge_picture(picture, *colours, threshold, progress).image);
  };
}

void MergeDialog::accept() {
  // Over the limit job() is empty, so this closes the dialog at once without an edit, and the
  // message explains why nothing changed.
  PreviewDialog::accept();
  if (colours_->over_limit) dialogs::MessageBox::information(editor_, "提示", refusal_text());
}

// ---- BinaryDialog ----

BinaryDialog::BinaryDialog(ImageProcessor* editor) : PreviewDialog(editor, "自动二值", 420, 240) {
  setObjectName("BinaryDialog");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 12, 14, 12);
  col->setSpacing(8);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(text_label("阈值", this));
  threshold_ = number_box(0, 255, 128, this, 64);
  threshold_->setObjectName("threshold");
  row1->addWidget(threshold_);
  row1->addWidget(text_label("(0-255，仅“纯阈值”方式使用)", this));
  row1->addStretch(1);
  col->addLayout(row1);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(text_label("仿色方式", this));
  way_ = new QComboBox(this);
  way_->setObjectName("way");
  way_->addItems({"纯阈值", "扩散仿色(Floyd-Steinberg)", "图案仿色(Bayer)"});
  row2->addWidget(way_);
  row2->addStretch(1);
  col->addLayout(row2);
  auto* row3 = new QHBoxLayout;
  row3->addWidget(text_label("仿色强度", this));
  slider_ = percent_slider(this);
  slider_->setObjectName("strength");
  percent_ = text_label("100%", this);
  row3->addWidget(slider_, 1);
  row3->addWidget(percent_);
  col->addLayout(row3);
  col->addStretch(1);
  add_buttons(col);
  // The first way is selected without a signal reaching the handler below, so the slider's first
  // state is set by hand.
  slider_->setEnabled(false);
  connect(threshold_, qOverload<int>(&QSpinBox::valueChanged), this, [this] { timer().start(120); });
  connect(way_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int way) {
    // Index 1 is diffusion, the one way that offers a strength.
    slider_->setEnabled(way == 1);
    timer().start(120);
  });
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    percent_->setText(QString("%1%").arg(v));
    timer().start(120);
  });
  preview();
}

PreviewDialog::Job BinaryDialog::job() {
  // The combo box index is cast straight to BinaryWay, so the order of the items has to match the
  // values of the enum. The progress argument is unused: a stop takes effect only when the
  // computation has ended and finish() drops its picture.
  return [&picture = snapshot(), threshold = threshold_->value(),
          way = static_cast<imaging::BinaryWay>(way_->currentIndex()),
          strength = slider_->value() / 100.0](const core::Progress&) -> std::optional<imaging::RgbImage> {
    return imaging::calc_binary(picture, threshold, way, strength);
  };
}

}  // namespace tramelo::image_processor
