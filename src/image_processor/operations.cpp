// The one-shot operations: the colour dialogs, rotation, resizing, grey, the
// filters, speckle removal and the content-aware fill.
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
#include "image_processor/editor_widgets.h"
#include "dialogs/message_box.h"
#include "image_processor/image_document.h"
#include "image_processor/image_processor.h"
#include "image_processor/operations.h"
#include "imaging/content_fill.h"
#include "imaging/filters.h"
#include "imaging/speckles.h"
#include "imaging/picture_files.h"
#include "imaging/transforms.h"

namespace tramelo::image_processor {

namespace {

// The object name lets findChild or a style sheet pick out the box.
QSpinBox* number(int lo, int hi, int value, QWidget* parent, const char* name, int width = 64) {
  auto* b = number_box(lo, hi, value, parent, width);
  b->setObjectName(name);
  return b;
}

// Gives null unless the dialog's layout is a vertical box, and the callers use the result
// untested, so it is meant for dialogs made by op_dialog.
QVBoxLayout* column(QDialog* dialog) { return qobject_cast<QVBoxLayout*>(dialog->layout()); }

// ---- the colour dialogs ----

// Each computes its first preview as it opens.
void reduce(ImageProcessor& editor) { (new ReduceDialog(&editor))->open(); }
// open() returns before the user has answered, so these dialogs live on the heap with the editor
// as parent.
void merge(ImageProcessor& editor) { (new MergeDialog(&editor))->open(); }
void binary(ImageProcessor& editor) { (new BinaryDialog(&editor))->open(); }

// ---- transforms ----

void rotate(ImageProcessor& editor) {
  QDialog* dialog = op_dialog(&editor, "旋转");
  dialog->setObjectName("RotateDialog");
  // The dialog frees itself once closed. Qt defers that deletion to the event loop, so the
  // accepted handler can still read the boxes.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* angles = new QButtonGroup(dialog);
  auto* row = new QHBoxLayout;
  const char* names[] = {"90°", "180°", "270°", "自定义"};
  for (int i = 0; i < 4; ++i) {
    auto* r = new QRadioButton(names[i], dialog);
    r->setObjectName(QString("angle%1").arg(i));
    // The id carries the meaning: 0 to 2 are the quarter turns in order and 3 is the custom angle.
    // Both handlers below depend on it, so the order of the names must not change alone.
    angles->addButton(r, i);
    row->addWidget(r);
  }
  angles->button(0)->setChecked(true);
  row->addStretch(1);
  column(dialog)->addLayout(row);
  auto* custom_row = new QHBoxLayout;
  auto* custom = number(-180, 180, 90, dialog, "custom");
  // Matches the preselected 90° button; idClicked comes only from a user's click, so the starting
  // state is set by hand.
  custom->setEnabled(false);
  custom_row->addWidget(text_label("自定义角度", dialog));
  custom_row->addWidget(custom);
  custom_row->addStretch(1);
  column(dialog)->addLayout(custom_row);
  QObject::connect(angles, &QButtonGroup::idClicked, custom, [custom](int id) { custom->setEnabled(id == 3); });
  op_dialog_buttons(dialog);
  QObject::connect(dialog, &QDialog::accepted, &editor, [&editor, angles, custom] {
    const int id = angles->checkedId();
    // For the fixed angles the id gives the turn: id 0 is 90 and id 2 is 90 × 3 = 270.
    const double degrees = id == 3 ? custom->value() : 90.0 * (id + 1);
    // The picture is read when OK is pressed, not when the dialog opens. The work refers to local
    // variables, which is fine because _apply has its result before it returns.
    editor._apply(operation_text(Operation::Rotate), [&] { return imaging::rotate(editor.document().image(), degrees); });
  });
  dialog->open();
}

void resample(ImageProcessor& editor) {
  // The size at opening is copied into the handlers and serves as the base for the percentage and
  // the kept ratio.
  const int W = editor.document().image().width;
  const int H = editor.document().image().height;
  QDialog* dialog = op_dialog(&editor, "缩放");
  dialog->setObjectName("ResampleDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* modes = new QButtonGroup(dialog);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  auto* by_percent = new QRadioButton("百分比缩放", dialog);
  auto* exact = new QRadioButton("精准缩放", dialog);
  auto* gauge = new QRadioButton("密度缩放", dialog);
  by_percent->setObjectName("percentMode");
  exact->setObjectName("exactMode");
  gauge->setObjectName("gaugeMode");
  // These ids are compared in sync and again on OK: 0 percent, 1 exact, 2 density.
  modes->addButton(by_percent, 0);
  modes->addButton(exact, 1);
  modes->addButton(gauge, 2);
  by_percent->setChecked(true);

  auto* percent = number(1, 4000, 100, dialog, "percent", 80);
  percent->setSingleStep(10);
  // The exact mode starts at the current size, so its ratio is the picture's.
  auto* width = number(1, RESIZE_MAX_SIDE, W, dialog, "width");
  auto* height = number(1, RESIZE_MAX_SIDE, H, dialog, "height");
  auto* keep = new QCheckBox("保持比例", dialog);
  keep->setObjectName("keepRatio");
  keep->setChecked(true);
  // The density mode describes a knitted piece. By the units in its labels, the starting values
  // mean 60 stitches per 10 cm over 50 cm, or 300 stitches, and 45 rounds per 10 cm over 60 cm, or
  // 270 rounds.
  auto* stitches = number(1, 200, 60, dialog, "stitches");
  auto* rounds = number(1, 300, 45, dialog, "rounds");
  auto* width_cm = number(1, 500, 50, dialog, "widthCm");
  auto* height_cm = number(1, 500, 60, dialog, "heightCm");

  grid->addWidget(by_percent, 0, 0);
  grid->addWidget(percent, 0, 1);
  grid->addWidget(text_label("%", dialog), 0, 2);
  grid->addWidget(exact, 1, 0);
  grid->addWidget(text_label("新宽度", dialog), 1, 1);
  grid->addWidget(width, 1, 2);
  grid->addWidget(text_label("针", dialog), 1, 3);
  grid->addWidget(text_label("新高度", dialog), 1, 4);
  grid->addWidget(height, 1, 5);
  grid->addWidget(text_label("行", dialog), 1, 6);
  grid->addWidget(keep, 1, 7);
  grid->addWidget(gauge, 2, 0);
  grid->addWidget(text_label("横密", dialog), 2, 1);
  grid->addWidget(stitches, 2, 2);
  grid->addWidget(text_label("针/10cm", dialog), 2, 3);
  grid->addWidget(text_label("直密", dialog), 2, 4);
  grid->addWidget(rounds, 2, 5);
  grid->addWidget(text_label("转/10cm", dialog), 2, 6);
  grid->addWidget(text_label("新宽度", dialog), 3, 1);
  grid->addWidget(width_cm, 3, 2);
  grid->addWidget(text_label("cm", dialog), 3, 3);
  grid->addWidget(text_label("新高度", dialog), 3, 4);
  grid->addWidget(height_cm, 3, 5);
  grid->addWidget(text_label("cm", dialog), 3, 6);
  column(dialog)->addLayout(grid);

  auto* interp_row = new QHBoxLayout;
  auto* nearest = new QRadioButton("最近邻(保像素)", dialog);
  auto* lanczos = new QRadioButton("Lanczos(平滑)", dialog);
  lanczos->setObjectName("lanczos");
  auto* interp = new QButtonGroup(dialog);
  interp->addButton(nearest, 0);
  interp->addButton(lanczos, 1);
  // Nearest is the default because it takes over existing pixel colours, while Lanczos blends
  // neighbours and so brings in new ones.
  nearest->setChecked(true);
  interp_row->addWidget(text_label("插值", dialog));
  interp_row->addWidget(nearest);
  interp_row->addWidget(lanczos);
  interp_row->addStretch(1);
  column(dialog)->addLayout(interp_row);

  // Only the chosen mode's boxes can be edited. The others keep their values, so switching back
  // and forth loses nothing typed.
  auto sync = [=](int mode) {
    percent->setEnabled(mode == 0);
    for (QWidget* w : {static_cast<QWidget*>(width), static_cast<QWidget*>(height),
                       static_cast<QWidget*>(keep)})
      w->setEnabled(mode == 1);
    for (QSpinBox* b : {stitches, rounds, width_cm, height_cm}) b->setEnabled(mode == 2);
  };
  // Run once by hand, since checking the percent button in code does not emit idClicked.
  sync(0);
  QObject::connect(modes, &QButtonGroup::idClicked, dialog, sync);
  // Only the box being typed into drives the other, so the coupling never
  // feeds back on itself.
  QObject::connect(width, qOverload<int>(&QSpinBox::valueChanged), dialog, [=](int w) {
    // The ratio is taken from the opening size and not from the other box's present value, so
    // rounding does not build up over many changes.
    if (keep->isChecked() && width->hasFocus()) height->setValue(imaging::coupled_height(w, W, H));
  });
  QObject::connect(height, qOverload<int>(&QSpinBox::valueChanged), dialog, [=](int h) {
    if (keep->isChecked() && height->hasFocus()) width->setValue(imaging::coupled_width(h, W, H));
  });
  op_dialog_buttons(dialog);
  QObject::connect(dialog, &QDialog::accepted, &editor, [=, &editor] {
    // Starts as the exact mode's size; the other two modes replace it.
    imaging::Size size{width->value(), height->value()};
    if (modes->checkedId() == 0)
      size = imaging::percent_size(W, H, percent->value());
    else if (modes->checkedId() == 2)
      size = imaging::gauge_size(stitches->value(), rounds->value(), width_cm->value(), height_cm->value());
    // Every mode has the bound of an opened picture: what the editor could
    // not open it does not make either.
    if (imaging::picture_too_large(size.width, size.height)) {
      // This is tested before the resize allocates anything. The dialog has already been accepted,
      // so the picture stays unchanged and the user has to open the dialog again to try other
      // values.
      dialogs::MessageBox::warning(&editor, "提示",
                                   QString("缩放后尺寸 %1 × %2 过大：最多 %3 百万像素")
                                       .arg(size.width)
                                       .arg(size.height)
                                       .arg(imaging::MAX_PICTURE_PIXELS / 1'000'000));
      return;
    }
    const auto how = interp->checkedId() == 1 ? imaging::Resample::Lanczos : imaging::Resample::Nearest;
    editor._apply(operation_text(Operation::Resample),
                  [&] { return imaging::resize(editor.document().image(), size.width, size.height, how); });
  });
  dialog->open();
}

// By the rule on the label, a pixel counts itself as well: at threshold 3, a pixel with one
// neighbour of its own colour counts 2 and is replaced, while one with two such neighbours counts
// 3 and stays.
void speckle(ImageProcessor& editor) {
  QDialog* dialog = op_dialog(&editor, "去散点");
  dialog->setObjectName("SpeckleDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* row = new QHBoxLayout;
  auto* threshold = number(1, 20, 1, dialog, "threshold");
  row->addWidget(text_label("阈值", dialog));
  row->addWidget(threshold);
  row->addWidget(text_label("(3×3 邻域内连同自身同色像素少于该值视为散点，用邻域主色替换)", dialog));
  row->addStretch(1);
  column(dialog)->addLayout(row);
  op_dialog_buttons(dialog);
  QObject::connect(dialog, &QDialog::accepted, &editor, [&editor, threshold] {
    editor._apply(operation_text(Operation::Speckle),
                  [&] { return imaging::remove_speckles(editor.document().image(), threshold->value()); });
  });
  dialog->open();
}

// ---- content-aware fill ----

void content_aware(ImageProcessor& editor) {
  // Asked before the dialog is built, so the user does not confirm a fill that has no area to work
  // on.
  if (!editor.document().selection()) {
    dialogs::MessageBox::information(&editor, "提示", "请先用「选择区」框选要填充的区域");
    return;
  }
  QDialog* dialog = op_dialog(&editor, "内容识别填充");
  dialog->setObjectName("ContentAwareDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* text = new QLabel("将用选区周围的像素智能填充选区内的区域", dialog);
  text->setWordWrap(true);
  text->setStyleSheet(QString("font-size: 11px; color: %1;").arg(TEXT_LIGHT));
  column(dialog)->addWidget(text);
  op_dialog_buttons(dialog);
  // Goes through content_aware_fill instead of _apply, because this work can end in more ways than
  // done or failed.
  QObject::connect(dialog, &QDialog::accepted, &editor, [&editor] { content_aware_fill(editor); });
  dialog->open();
}

}  // namespace

void run_operation(ImageProcessor& editor, Operation operation) {
  // The single check for a picture: the dialog functions read the image or its size without asking
  // again.
  if (!editor._need_img()) return;
  const QString name = operation_text(operation);
  // A reference into the document, used only by the operations that finish within this call. The
  // dialogs outlive it, so they fetch the image again on OK.
  const imaging::RgbImage& picture = editor.document().image();
  // There is no default case, so a compiler that checks enum switches can point out an operation
  // added without a branch here.
  switch (operation) {
    case Operation::ContentAware: return content_aware(editor);
    case Operation::Speckle: return speckle(editor);
    case Operation::Resample: return resample(editor);
    case Operation::Reduce: return reduce(editor);
    case Operation::Binary: return binary(editor);
    case Operation::Merge: return merge(editor);
    case Operation::Rotate: return rotate(editor);
    // The operations from here down have no dialog and are applied at once. The result of _apply
    // is dropped because it has already shown any failure.
    case Operation::Grey: editor._apply(name, [&] { return imaging::to_grey(picture); }); return;
    case Operation::Soften: editor._apply(name, [&] { return imaging::soften(picture); }); return;
    case Operation::Gaussian: editor._apply(name, [&] { return imaging::gaussian_blur(picture); }); return;
    case Operation::Sharpen: editor._apply(name, [&] { return imaging::sharpen(picture); }); return;
    case Operation::Erode: editor._apply(name, [&] { return imaging::erode(picture); }); return;
  }
}

void content_aware_fill(ImageProcessor& editor) {
  imaging::FillOutcome outcome;
  // An exception must not travel out through the Qt slot that calls this, so a failure of any kind
  // ends in a message.
  try {
    outcome = editor.document().content_aware_fill();
  } catch (...) {
    dialogs::MessageBox::warning(&editor, "错误", ImageDocument::failure_text(operation_text(Operation::ContentAware)));
    return;
  }
  switch (outcome) {
    // Nothing was filled, so the hint stays as it was.
    case imaging::FillOutcome::EmptySelection:
      return;
    // A selection over the whole picture leaves no pixels to fill from; the user gets a hint
    // rather than a warning box.
    case imaging::FillOutcome::NoSurroundings:
      editor._set_hint("选区占满整图，没有周围像素可参考");
      return;
    case imaging::FillOutcome::Filled:
      editor._set_hint("内容识别填充完成");
      return;
  }
}

// The parent owns the dialog and would keep it until its own end, so the callers here also set
// WA_DeleteOnClose; otherwise each use would leave a hidden dialog behind. The layout has to be a
// vertical box, as column and op_dialog_buttons cast to that type.
QDialog* op_dialog(QWidget* parent, const QString& title) {
  auto* dialog = new QDialog(parent);
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(14, 12, 14, 12);
  col->setSpacing(8);
  return dialog;
}

void op_dialog_buttons(QDialog* dialog) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* ok = new QPushButton("✔ 确定", dialog);
  ok->setStyleSheet("font-weight: bold; color: #16A34A;");
  auto* cancel = new QPushButton("✘ 取消", dialog);
  cancel->setStyleSheet("font-weight: bold; color: #DC2626;");
  // Only accept leads to the accepted signal that the operations listen for; Cancel and Esc both
  // end in reject, so they change nothing.
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  row->addWidget(ok);
  row->addWidget(cancel);
  if (auto* col = qobject_cast<QVBoxLayout*>(dialog->layout())) col->addLayout(row);
}

}  // namespace tramelo::image_processor
