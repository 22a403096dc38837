// The one-shot tools that change the whole picture: the colour dialogs,
// rotation, resizing, grey, the filters, speckle removal and the
// content-aware fill. Each commits with one `_mutate`, so each is one undo
// step, and none changes the mode or the active tool.
#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QSpinBox>
#include <QVBoxLayout>

#include <functional>

#include "image_processor/colour_dialogs.h"
#include "image_processor/editor_look.h"
#include "image_processor/editor_prompts.h"
#include "image_processor/image_processor.h"
#include "imaging/content_fill.h"
#include "imaging/filters.h"
#include "imaging/speckles.h"
#include "imaging/transforms.h"

namespace tramelo::image_processor {

namespace {

// Small caption in the editor's text colour; the parent widget owns it.
QLabel* label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QString("font-size: 12px; color: %1;").arg(TEXT));
  return l;
}

// Makes a spin box with an object name by which it can be found.
QSpinBox* number(int lo, int hi, int value, QWidget* parent, const char* name, int width = 64) {
  auto* b = new QSpinBox(parent);
  // The range has to come first: a new QSpinBox ends at 99 and would cut a starting value of 100.
  b->setRange(lo, hi);
  b->setValue(value);
  b->setAlignment(Qt::AlignCenter);
  b->setFixedWidth(width);
  b->setObjectName(name);
  return b;
}

// Gives the vertical layout that _op_dialog installs. A dialog with another kind of layout would
// yield null here, so use it with those dialogs.
QVBoxLayout* column(QDialog* dialog) { return qobject_cast<QVBoxLayout*>(dialog->layout()); }

}  // namespace

// Turns the exception now being handled into a message for the user. The bare throw raises it
// again to sort it by type, so this must be called from inside a catch block; elsewhere it would
// end the program. bad_alloc stands before its base std::exception, or its own text would not be
// reached.
QString ImageProcessor::failure_text(const QString& operation) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return QString("%1失败：内存不足，图片太大").arg(operation);
  } catch (const std::exception& e) {
    // Giving both values to one arg call fills them in a single pass, so a percent sign and digit
    // within the operation name is not mistaken for a place marker.
    return QString("%1失败：%2").arg(operation, QString::fromUtf8(e.what()));
  } catch (...) {
    return QString("%1失败：未知错误").arg(operation);
  }
}

// Runs an operation and commits its result, or reports why it failed. The result is complete
// before _mutate is called, so a failure leaves picture, history and selection as they were.
// Returns whether a commit took place.
bool ImageProcessor::_apply(const QString& operation, const std::function<imaging::RgbImage()>& work) {
  // A result too big for memory must reach the user, not vanish into the
  // event loop with the picture silently left as it was.
  imaging::RgbImage result;
  try {
    result = work();
  } catch (...) {
    EditorPrompts::warning(this, "错误", failure_text(operation));
    return false;
  }
  _mutate(std::move(result));
  return true;
}

// Connects a toolbar button to its one-shot action, looked up by the tool's exact label. A label
// not in the table gives a null member pointer and the result false, with nothing connected.
// Renaming a button therefore means changing the key here as well.
bool ImageProcessor::wire_one_shot(const QString& tool, QAbstractButton* button) {
  static const QHash<QString, void (ImageProcessor::*)()> actions = {
      {"减少色数", &ImageProcessor::_tool_reduce},
      {"整合", &ImageProcessor::_tool_merge},
      {"自动二值", &ImageProcessor::_tool_binary},
      {"旋转", &ImageProcessor::_tool_rotate},
      {"缩放", &ImageProcessor::_tool_resample},
      {"去散点", &ImageProcessor::_tool_speckle},
      {"灰度化", &ImageProcessor::_tool_gray},
      {"柔化", &ImageProcessor::_op_soften},
      {"高斯 5x5", &ImageProcessor::_op_gaussian},
      {"锐化", &ImageProcessor::_op_sharpen},
      {"腐蚀", &ImageProcessor::_op_erode},
      {"内容识别填充", &ImageProcessor::_tool_content_aware},
  };
  const auto action = actions.value(tool);
  if (!action) return false;
  connect(button, &QAbstractButton::clicked, this, [this, action] { (this->*action)(); });
  return true;
}

// ---- the colour dialogs ----

void ImageProcessor::open_preview_dialog(PreviewDialog* dialog) {
  // The first preview is computed while the dialog is built; when it failed,
  // the dialog has already put the picture back and said why.
  if (dialog->committed()) {
    // Deleted from the event loop rather than on the spot, so anything still pending for the
    // dialog is dealt with first.
    dialog->deleteLater();
    return;
  }
  // open returns at once; the outcome arrives later through the dialog itself.
  dialog->open();
}

void ImageProcessor::_tool_reduce() {
  if (!_need_img()) return;
  open_preview_dialog(new ReduceDialog(this));
}

void ImageProcessor::_tool_merge() {
  if (!_need_img()) return;
  open_preview_dialog(new MergeDialog(this));
}

void ImageProcessor::_tool_binary() {
  if (!_need_img()) return;
  open_preview_dialog(new BinaryDialog(this));
}

// ---- transforms ----

void ImageProcessor::_tool_rotate() {
  if (!_need_img()) return;
  // Nothing is changed while the dialog is up; the rotation happens on acceptance. Closing it in
  // any way deletes it, so each call starts from the defaults.
  QDialog* dialog = _op_dialog(this, "旋转");
  dialog->setObjectName("RotateDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* angles = new QButtonGroup(dialog);
  auto* row = new QHBoxLayout;
  const char* names[] = {"90°", "180°", "270°", "自定义"};
  for (int i = 0; i < 4; ++i) {
    auto* r = new QRadioButton(names[i], dialog);
    r->setObjectName(QString("angle%1").arg(i));
    angles->addButton(r, i);
    row->addWidget(r);
  }
  angles->button(0)->setChecked(true);
  row->addStretch(1);
  column(dialog)->addLayout(row);
  auto* custom_row = new QHBoxLayout;
  auto* custom = number(-180, 180, 90, dialog, "custom");
  // Matches the first button being preselected. idClicked answers to the user's clicks and not to
  // setChecked, so the starting state has to be set by hand.
  custom->setEnabled(false);
  custom_row->addWidget(label("自定义角度", dialog));
  custom_row->addWidget(custom);
  custom_row->addStretch(1);
  column(dialog)->addLayout(custom_row);
  connect(angles, &QButtonGroup::idClicked, custom, [custom](int id) { custom->setEnabled(id == 3); });
  _op_dialog_buttons(dialog);
  // Deletion on close is deferred, so the button group and the box can still be read in this slot.
  connect(dialog, &QDialog::accepted, this, [this, angles, custom] {
    const int id = angles->checkedId();
    // Ids 0, 1 and 2 give 90, 180 and 270 degrees; id 3 takes the box, which allows -180 to 180.
    const double degrees = id == 3 ? custom->value() : 90.0 * (id + 1);
    // Capturing by reference is fine here because _apply runs the function before it returns.
    _apply("旋转", [&] { return imaging::rotate(model_.image(), degrees); });
  });
  dialog->open();
}

void ImageProcessor::_tool_resample() {
  if (!_need_img()) return;
  // The size at opening is captured by value below and is the base for the percentage and for the
  // kept ratio.
  const int W = model_.image().width;
  const int H = model_.image().height;
  QDialog* dialog = _op_dialog(this, "缩放");
  dialog->setObjectName("ResampleDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The ids decide everything later: 0 is percentage, 1 exact size, 2 gauge. sync and the accepted
  // slot both rely on them.
  auto* modes = new QButtonGroup(dialog);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  auto* by_percent = new QRadioButton("百分比缩放", dialog);
  auto* exact = new QRadioButton("精准缩放", dialog);
  auto* gauge = new QRadioButton("密度缩放", dialog);
  by_percent->setObjectName("percentMode");
  exact->setObjectName("exactMode");
  gauge->setObjectName("gaugeMode");
  modes->addButton(by_percent, 0);
  modes->addButton(exact, 1);
  modes->addButton(gauge, 2);
  by_percent->setChecked(true);

  auto* percent = number(1, 4000, 100, dialog, "percent", 80);
  percent->setSingleStep(10);
  // A picture beyond the bound starts at the bound, so its boxes may show a size with another
  // ratio than the picture until one of them is edited.
  auto* width = number(1, RESIZE_MAX_SIDE, std::min(W, RESIZE_MAX_SIDE), dialog, "width");
  auto* height = number(1, RESIZE_MAX_SIDE, std::min(H, RESIZE_MAX_SIDE), dialog, "height");
  auto* keep = new QCheckBox("保持比例", dialog);
  keep->setObjectName("keepRatio");
  keep->setChecked(true);
  auto* stitches = number(1, 200, 60, dialog, "stitches");
  auto* rounds = number(1, 300, 45, dialog, "rounds");
  auto* width_cm = number(1, 500, 50, dialog, "widthCm");
  auto* height_cm = number(1, 500, 60, dialog, "heightCm");

  grid->addWidget(by_percent, 0, 0);
  grid->addWidget(percent, 0, 1);
  grid->addWidget(label("%", dialog), 0, 2);
  grid->addWidget(exact, 1, 0);
  grid->addWidget(label("新宽度", dialog), 1, 1);
  grid->addWidget(width, 1, 2);
  grid->addWidget(label("针", dialog), 1, 3);
  grid->addWidget(label("新高度", dialog), 1, 4);
  grid->addWidget(height, 1, 5);
  grid->addWidget(label("行", dialog), 1, 6);
  grid->addWidget(keep, 1, 7);
  grid->addWidget(gauge, 2, 0);
  grid->addWidget(label("横密", dialog), 2, 1);
  grid->addWidget(stitches, 2, 2);
  grid->addWidget(label("针/10cm", dialog), 2, 3);
  grid->addWidget(label("直密", dialog), 2, 4);
  grid->addWidget(rounds, 2, 5);
  grid->addWidget(label("转/10cm", dialog), 2, 6);
  grid->addWidget(label("新宽度", dialog), 3, 1);
  grid->addWidget(width_cm, 3, 2);
  grid->addWidget(label("cm", dialog), 3, 3);
  grid->addWidget(label("新高度", dialog), 3, 4);
  grid->addWidget(height_cm, 3, 5);
  grid->addWidget(label("cm", dialog), 3, 6);
  column(dialog)->addLayout(grid);

  auto* interp_row = new QHBoxLayout;
  auto* nearest = new QRadioButton("最近邻(保像素)", dialog);
  auto* lanczos = new QRadioButton("Lanczos(平滑)", dialog);
  lanczos->setObjectName("lanczos");
  auto* interp = new QButtonGroup(dialog);
  interp->addButton(nearest, 0);
  interp->addButton(lanczos, 1);
  nearest->setChecked(true);
  interp_row->addWidget(label("插值", dialog));
  interp_row->addWidget(nearest);
  interp_row->addWidget(lanczos);
  interp_row->addStretch(1);
  column(dialog)->addLayout(interp_row);

  // Leaves just the boxes of the chosen mode editable. It serves as slot for later clicks and is
  // called once for the starting mode, which emits no click.
  auto sync = [=](int mode) {
    percent->setEnabled(mode == 0);
    // A braced list in a loop needs one element type, hence the casts to the common base.
    for (QWidget* w : {static_cast<QWidget*>(width), static_cast<QWidget*>(height),
                       static_cast<QWidget*>(keep)})
      w->setEnabled(mode == 1);
    for (QSpinBox* b : {stitches, rounds, width_cm, height_cm}) b->setEnabled(mode == 2);
  };
  sync(0);
  connect(modes, &QButtonGroup::idClicked, dialog, sync);
  // Only the box being typed into drives the other, so the coupling never
  // feeds back on itself.
  connect(width, qOverload<int>(&QSpinBox::valueChanged), dialog, [=](int w) {
    if (keep->isChecked() && width->hasFocus()) height->setValue(imaging::coupled_height(w, W, H));
  });
  connect(height, qOverload<int>(&QSpinBox::valueChanged), dialog, [=](int h) {
    if (keep->isChecked() && height->hasFocus()) width->setValue(imaging::coupled_width(h, W, H));
  });
  _op_dialog_buttons(dialog);
  connect(dialog, &QDialog::accepted, this, [=, this] {
    // Starts from the exact boxes, which is the answer for mode 1; the other two modes overwrite
    // it.
    imaging::Size size{width->value(), height->value()};
    if (modes->checkedId() == 0)
      size = imaging::percent_size(W, H, percent->value());
    else if (modes->checkedId() == 2)
      size = imaging::gauge_size(stitches->value(), rounds->value(), width_cm->value(), height_cm->value());
    // Every mode has the bound of the exact size boxes: a percentage or a
    // gauge must not ask for a picture the exact mode could not.
    if (size.width > RESIZE_MAX_SIDE || size.height > RESIZE_MAX_SIDE) {
      EditorPrompts::warning(this, "提示",
                             QString("缩放后尺寸 %1 × %2 过大：宽和高最多 %3 像素")
                                 .arg(size.width)
                                 .arg(size.height)
                                 .arg(RESIZE_MAX_SIDE));
      // By now the dialog has been accepted, so a refused size leaves the picture unchanged and
      // the tool has to be opened again for another try.
      return;
    }
    const auto how = interp->checkedId() == 1 ? imaging::Resample::Lanczos : imaging::Resample::Nearest;
    // The picture is read at this point, and size and how live until _apply returns.
    _apply("缩放", [&] { return imaging::resize(model_.image(), size.width, size.height, how); });
  });
  dialog->open();
}

// This and the next four tools have no options, so a click takes effect at once. They share one
// shape: check for a picture, let _apply compute a new one from the current, commit. The label
// passed along appears in the failure message.
void ImageProcessor::_tool_gray() {
  if (!_need_img()) return;
  _apply("灰度化", [this] { return imaging::to_grey(model_.image()); });
}

void ImageProcessor::_op_soften() {
  if (!_need_img()) return;
  _apply("柔化", [this] { return imaging::soften(model_.image()); });
}

void ImageProcessor::_op_gaussian() {
  if (!_need_img()) return;
  _apply("高斯 5x5", [this] { return imaging::gaussian_blur(model_.image()); });
}

void ImageProcessor::_op_sharpen() {
  if (!_need_img()) return;
  _apply("锐化", [this] { return imaging::sharpen(model_.image()); });
}

void ImageProcessor::_op_erode() {
  if (!_need_img()) return;
  _apply("腐蚀", [this] { return imaging::erode(model_.image()); });
}

void ImageProcessor::_tool_speckle() {
  if (!_need_img()) return;
  QDialog* dialog = _op_dialog(this, "去散点");
  dialog->setObjectName("SpeckleDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* row = new QHBoxLayout;
  auto* threshold = number(1, 20, 1, dialog, "threshold");
  row->addWidget(label("阈值", dialog));
  row->addWidget(threshold);
  row->addWidget(label("(3×3 邻域内连同自身同色像素少于该值视为散点，用邻域主色替换)", dialog));
  row->addStretch(1);
  column(dialog)->addLayout(row);
  _op_dialog_buttons(dialog);
  connect(dialog, &QDialog::accepted, this,
          [this, threshold] {
            // The threshold is read on acceptance, so it is the value last shown in the box. The
            // pointer is captured by value; the box lives as long as the dialog.
            _apply("去散点", [&] { return imaging::remove_speckles(model_.image(), threshold->value()); });
          });
  dialog->open();
}

// ---- content-aware fill ----

void ImageProcessor::_tool_content_aware() {
  if (!_need_img()) return;
  // The fill takes its area from the selection, so without one the user is told to make it first
  // and no dialog appears.
  if (!selection_) {
    EditorPrompts::information(this, "提示", "请先用「选择区」框选要填充的区域");
    return;
  }
  QDialog* dialog = _op_dialog(this, "内容识别填充");
  dialog->setObjectName("ContentAwareDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* text = new QLabel("将用选区周围的像素智能填充选区内的区域", dialog);
  text->setWordWrap(true);
  text->setStyleSheet(QString("font-size: 11px; color: %1;").arg(TEXT_LIGHT));
  column(dialog)->addWidget(text);
  _op_dialog_buttons(dialog);
  // The dialog is just a confirmation; all the work is in the connected method.
  connect(dialog, &QDialog::accepted, this, &ImageProcessor::_op_content_aware_fill);
  dialog->open();
}

// Does not go through _apply, because the fill can end without a result worth committing. The
// selection and picture are tested again since this runs later than the checks that opened the
// dialog.
void ImageProcessor::_op_content_aware_fill() {
  if (!selection_ || !model_.has_image()) return;
  const Selection s = *selection_;
  imaging::RgbImage picture;
  imaging::FillOutcome outcome;
  try {
    // The fill works in place, so it gets a copy and the model keeps its picture if the call
    // throws. Copying sits inside the try as it can run out of memory too.
    picture = model_.image();
    outcome = imaging::content_aware_fill(picture, s.x0, s.y0, s.x1, s.y1);
  } catch (...) {
    EditorPrompts::warning(this, "错误", failure_text("内容识别填充"));
    return;
  }
  // Filled alone commits. The other outcomes discard the copy, leaving no undo step and keeping
  // the selection.
  switch (outcome) {
    case imaging::FillOutcome::EmptySelection:
      return;
    case imaging::FillOutcome::NoSurroundings:
      _set_hint("选区占满整图，没有周围像素可参考");
      return;
    case imaging::FillOutcome::Filled:
      _mutate(std::move(picture));
      _set_hint("内容识别填充完成");
      return;
  }
}

}  // namespace tramelo::image_processor
