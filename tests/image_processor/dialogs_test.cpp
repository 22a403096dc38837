/*
 * Drives the editor's whole-picture operations through their dialogs and checks the outcome in the
 * document's model. A typical test loads a synthetic picture, starts an operation by its button or
 * by run(), finds the open dialog among the editor's children, sets named widgets and ends with OK
 * or cancel. Previews change the shown picture without entering the history, and OK adds at most
 * one undo step. The colour dialogs compute in the background, so their results are awaited with
 * the QTRY macros. Closed dialogs must be deleted before the next lookup, which is why click()
 * ends with flush_deletes().
 */
#include "dialogs_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <set>

#include "image_processor/colour_dialogs.h"
#include "dialogs/message_box.h"
#include "image_processor/operations.h"
#include "imaging/indexed_image.h"

using namespace tramelo::image_processor;
namespace dialogs = tramelo::dialogs;
using tramelo::imaging::Rgb;
using tramelo::imaging::RgbImage;

namespace {

// Left half, right half and a bottom stripe in three colours.
RgbImage three_colours(int w, int h) {
  RgbImage img(w, h);
  // The stripe is tested first, so it crosses both halves. At 20 x 12 rows 9 to 11 are blue; above
  // them columns 0 to 9 are red and 10 to 19 nearly white.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      tramelo::imaging::set_pixel(img, x, y,
                                  y >= h - 3  ? Rgb{40, 40, 200}
                                  : x < w / 2 ? Rgb{200, 0, 0}
                                              : Rgb{250, 250, 250});
  return img;
}

// A smooth picture with many colours.
RgbImage gradient(int w, int h) {
  // Both sides must be at least 2, because the scaling divides by w - 1 and h - 1. That scaling
  // makes the last column and row reach exactly 255.
  RgbImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      tramelo::imaging::set_pixel(img, x, y,
                                  {static_cast<std::uint8_t>(x * 255 / (w - 1)),
                                   static_cast<std::uint8_t>(y * 255 / (h - 1)), 96});
  return img;
}

// The set drops repeats and positions, so its size is the number of distinct colours and two
// pictures can be compared by palette alone.
std::set<Rgb> colours_of(const RgbImage& img) {
  std::set<Rgb> s;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) s.insert(tramelo::imaging::pixel_at(img, x, y));
  return s;
}

// findChild() returns the first match, visible or not. A closed dialog that still awaits deletion
// could therefore hide a newly opened one of the same type, and this would return null.
template <class D>
D* dialog_of(ImageProcessor* editor) {
  auto* d = editor->findChild<D*>();
  return d && d->isVisible() ? d : nullptr;
}

QDialog* op_dialog(ImageProcessor* editor, const char* name) {
  auto* d = editor->findChild<QDialog*>(name);
  return d && d->isVisible() ? d : nullptr;
}

// deleteLater() only posts an event that waits for the event loop. Sending those events here, for
// every receiver, destroys closed dialogs at once.
void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Presses the button and returns once the dialog is hidden or gone. A failed check in here leaves
// only this helper; the calling test goes on, with the failure recorded.
void click(QDialog* d, const char* name) {
  auto* b = d->findChild<QPushButton*>(name);
  if (!b)  // the shared frame's buttons have no names
    for (auto* p : d->findChildren<QPushButton*>())
      if (p->text() == (QString(name) == "ok" ? "✔ 确定" : "✘ 取消")) b = p;
  QVERIFY(b);
  // The dialog may be deleted while the wait below runs the event loop. QPointer then turns null,
  // where a plain pointer would dangle.
  const QPointer<QDialog> open(d);
  b->click();
  // A colour dialog's OK waits for a preview still being computed.
  QTRY_VERIFY(!open || !open->isVisible());
  flush_deletes();
}

}  // namespace

// Qt Test runs this before each test function, so every test starts with a new editor without a
// picture. The message list is reached through static functions and outlives an editor, hence the
// clearing.
void EditorDialogsTest::init() {
  env_ = std::make_unique<tramelo::test::SimEnv>(false);
  dialogs::MessageBox::set_headless(true);
  dialogs::MessageBox::clear_shown();
  editor_ = std::make_unique<ImageProcessor>();
  editor_->show();
  QVERIFY(QTest::qWaitForWindowExposed(editor_.get()));
}

void EditorDialogsTest::cleanup() {
  // The editor and its pending deletions go first, while the environment they ran in still exists.
  editor_.reset();
  flush_deletes();
  env_.reset();
}

void EditorDialogsTest::reduce_previews_and_ok_is_one_undo_step() {
  // Red differs by column and green by row, which makes 2400 distinct colours. The waits for 8 and
  // 3 colours below therefore cannot succeed on the untouched picture.
  const RgbImage photo = gradient(60, 40);
  editor_->_load_image(photo);
  editor_->operation_button(Operation::Reduce)->click();
  auto* d = dialog_of<ReduceDialog>(editor_.get());
  QVERIFY(d);
  // The first preview (8 colours, no dithering) shows once computed, outside the history.
  QTRY_VERIFY(colours_of(editor_->document().model().image()).size() <= 8);
  QCOMPARE(editor_->document().model().undo_count(), std::size_t(0));
  QCOMPARE(d->swatches().size(), static_cast<int>(colours_of(editor_->document().model().image()).size()));

  // A count change waits for the timer; the preview starts from the snapshot.
  d->findChild<QSpinBox*>("count")->setValue(3);
  QVERIFY(d->timer().isActive());
  QTRY_VERIFY(colours_of(editor_->document().model().image()).size() <= 3);
  QCOMPARE(d->snapshot(), photo);
  // The diffusion slider is live only in its mode; switching recomputes at once.
  QVERIFY(!d->findChild<QSlider*>("strength")->isEnabled());
  d->findChild<QRadioButton*>("mode1")->click();
  QVERIFY(d->findChild<QSlider*>("strength")->isEnabled());
  QCOMPARE(d->mode(), tramelo::imaging::ReduceMode::Diffusion);
  // The mode changes at once but its picture arrives later; without this wait the comparison could
  // take the previous preview.
  QTRY_VERIFY(!d->computing());
  const RgbImage shown = editor_->document().model().image();
  QCOMPARE(shown, to_rgb(d->last_result()));

  // Nothing is pending now, so OK has to commit exactly the picture on show. One undo then skips
  // all the previews and returns to the photo.
  click(d, "ok");
  QCOMPARE(editor_->document().model().image(), shown);
  QCOMPARE(editor_->document().model().undo_count(), std::size_t(1));
  editor_->_do_undo();
  QCOMPARE(editor_->document().model().image(), photo);
}

void EditorDialogsTest::reduce_keeps_few_colours_and_locked_colours_lead() {
  const RgbImage picture = three_colours(20, 12);
  editor_->_load_image(picture);
  editor_->run(Operation::Reduce);
  auto* d = dialog_of<ReduceDialog>(editor_.get());
  QVERIFY(d);
  QTRY_VERIFY(!d->computing());
  // Three colours with n = 8: exactly those three, no black added.
  QCOMPARE(colours_of(editor_->document().model().image()), colours_of(picture));
  QCOMPARE(d->swatches().size(), 3);

  // Lock the blue stripe by its swatch, then squeeze to two colours.
  Swatch* blue = nullptr;
  for (Swatch* s : d->swatches())
    if (s->colour() == Rgb{40, 40, 200}) blue = s;
  QVERIFY(blue);
  QVERIFY(blue->toolTip().endsWith("单击锁定"));
  // What the user sees: the colour inside a thin grey border.
  const QImage unlocked = blue->grab().toImage();
  // The checks read across the middle row: column 0 is the border, column 1 already the colour,
  // and (11, 11) the centre.
  QCOMPARE(unlocked.size(), QSize(22, 22));
  QCOMPARE(unlocked.pixelColor(11, 11), QColor(40, 40, 200));
  QCOMPARE(unlocked.pixelColor(0, 11), QColor(0xC9, 0xCF, 0xDA));
  QCOMPARE(unlocked.pixelColor(1, 11), QColor(40, 40, 200));
  QTest::mouseClick(blue, Qt::LeftButton);
  QTRY_COMPARE(d->locked_colours().size(), std::size_t(1));
  // Two colours cannot hold all three of the picture, so blue has to survive unaltered because of
  // its lock.
  d->findChild<QSpinBox*>("count")->setValue(2);
  QTRY_COMPARE(colours_of(editor_->document().model().image()).size(), std::size_t(2));
  QVERIFY(colours_of(editor_->document().model().image()).count(Rgb{40, 40, 200}));
  // The result has changed, so the swatches are fetched again instead of reusing the earlier
  // pointer. The list is not assumed to be in screen order; the smallest x gives the leading one.
  Swatch* first = d->swatches().first();
  for (Swatch* s : d->swatches())
    if (s->x() < first->x()) first = s;
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  QCOMPARE(first->colour(), (Rgb{40, 40, 200}));
  QVERIFY(first->locked());
  // The text is the colour in hex: 40 is 28 and 200 is C8.
  QCOMPARE(first->toolTip(), QString("#2828C8  🔒已锁定（单击解锁）"));
  const QImage locked = first->grab().toImage();
  QCOMPARE(locked.pixelColor(11, 11), QColor(40, 40, 200));
  // Locking widens the border by a pixel: column 1 now belongs to it and the colour starts at
  // column 2.
  QCOMPARE(locked.pixelColor(1, 11), QColor(0xF5, 0x9E, 0x0B));
  QCOMPARE(locked.pixelColor(2, 11), QColor(40, 40, 200));
  click(d, "ok");
  QVERIFY(colours_of(editor_->document().model().image()).count(Rgb{40, 40, 200}));
}

void EditorDialogsTest::cancel_and_escape_give_the_picture_back() {
  const RgbImage photo = gradient(30, 20);
  editor_->_load_image(photo);
  // Round 0 uses the cancel button, 1 the Escape key and 2 the window's own close.
  for (int way = 0; way < 3; ++way) {
    editor_->run(Operation::Reduce);
    auto* d = dialog_of<ReduceDialog>(editor_.get());
    QVERIFY(d);
    d->findChild<QRadioButton*>("mode2")->click();
    d->findChild<QSpinBox*>("count")->setValue(4);
    d->preview();
    // The preview must have replaced the photo before the dialog closes, or there would be nothing
    // to give back and the checks below would pass for no reason.
    QTRY_VERIFY(editor_->document().model().image() != photo);
    if (way == 0) click(d, "cancel");
    if (way == 1) QTest::keyClick(d, Qt::Key_Escape);
    if (way == 2) d->close();
    // Escape and close() bypass click(), so the deletion is forced here; otherwise the next round
    // could find this round's dialog.
    flush_deletes();
    QCOMPARE(editor_->document().model().image(), photo);
    QCOMPARE(editor_->document().model().undo_count(), std::size_t(0));
    QVERIFY(!dialog_of<ReduceDialog>(editor_.get()));
  }
}

void EditorDialogsTest::previews_stop_and_ok_waits_for_the_current_settings() {
  const RgbImage photo = gradient(300, 200);
  editor_->_load_image(photo);
  editor_->run(Operation::Reduce);
  auto* d = dialog_of<ReduceDialog>(editor_.get());
  QVERIFY(d);
  QVERIFY(d->computing());  // the first preview runs off the window's thread
  // Stopped, the preview never shows; the dialog stays open with the snapshot.
  d->findChild<QPushButton*>("stop")->click();
  QTRY_VERIFY(!d->computing());
  QCOMPARE(editor_->document().image(), photo);
  QVERIFY(d->isVisible());
  // OK right after a change commits the result for the new setting, not an
  // older preview, once it has been computed: one step.
  d->findChild<QSpinBox*>("count")->setValue(3);
  // No wait precedes this click, so the result for 3 colours does not exist yet. click() returns
  // only after the dialog has closed, by when it must be committed.
  click(d, "ok");
  QVERIFY(colours_of(editor_->document().image()).size() <= 3);
  QCOMPARE(editor_->document().model().undo_count(), std::size_t(1));
  editor_->_do_undo();
  QCOMPARE(editor_->document().image(), photo);
}

void EditorDialogsTest::merge_extremes() {
  const RgbImage picture = three_colours(20, 12);
  editor_->_load_image(picture);
  // Threshold 1 merges nothing: OK leaves the picture and its history alone.
  editor_->operation_button(Operation::Merge)->click();
  auto* d = dialog_of<MergeDialog>(editor_.get());
  QVERIFY(d);
  d->findChild<QSpinBox*>("threshold")->setValue(1);
  click(d, "ok");
  QCOMPARE(editor_->document().model().image(), picture);
  QCOMPARE(editor_->document().model().undo_count(), std::size_t(0));
  // 442 turns everything into one colour, one step.
  editor_->run(Operation::Merge);
  d = dialog_of<MergeDialog>(editor_.get());
  // The diagonal of the RGB cube is the root of 3 * 255 * 255, about 441.7, so no two colours lie
  // as much as 442 apart.
  d->findChild<QSpinBox*>("threshold")->setValue(442);
  click(d, "ok");
  QCOMPARE(colours_of(editor_->document().model().image()).size(), std::size_t(1));
  QCOMPARE(editor_->document().model().undo_count(), std::size_t(1));
  // A photo with too many colours is refused with a message, not frozen on.
  RgbImage photo(160, 120);
  // Red takes the low byte of the index and green the high byte: pixel 300 gets red 44 and green
  // 1. The last index, 19199, has high byte 74, so both fit and no pair repeats.
  for (std::size_t i = 0; i < photo.pixels(); ++i) {  // every pixel a colour of its own
    photo.rgb[i * 3] = static_cast<std::uint8_t>(i & 255);
    photo.rgb[i * 3 + 1] = static_cast<std::uint8_t>(i >> 8);
  }
  editor_->_load_image(photo);
  // Emptied so that the count of one below covers the refusal alone.
  dialogs::MessageBox::clear_shown();
  editor_->run(Operation::Merge);
  d = dialog_of<MergeDialog>(editor_.get());
  QVERIFY(d->findChild<QLabel*>("refusal")->isVisibleTo(d));
  click(d, "ok");
  QCOMPARE(editor_->document().model().image(), photo);
  QCOMPARE(dialogs::MessageBox::shown().size(), 1);
  QVERIFY(dialogs::MessageBox::shown().first().text.contains("减少色数"));
}

void EditorDialogsTest::binary_threshold_splits_at_128() {
  RgbImage picture(2, 1);
  // Two neighbouring greys pin the default threshold from both sides: 128 itself turns black and
  // 129 white.
  tramelo::imaging::set_pixel(picture, 0, 0, {128, 128, 128});
  tramelo::imaging::set_pixel(picture, 1, 0, {129, 129, 129});
  editor_->_load_image(picture);
  editor_->operation_button(Operation::Binary)->click();
  auto* d = dialog_of<BinaryDialog>(editor_.get());
  QVERIFY(d);
  QTRY_VERIFY(!d->computing());
  QCOMPARE(tramelo::imaging::pixel_at(editor_->document().model().image(), 0, 0), (Rgb{0, 0, 0}));
  QCOMPARE(tramelo::imaging::pixel_at(editor_->document().model().image(), 1, 0), (Rgb{255, 255, 255}));
  QVERIFY(!d->findChild<QSlider*>("strength")->isEnabled());
  d->findChild<QComboBox*>("way")->setCurrentIndex(1);
  QVERIFY(d->findChild<QSlider*>("strength")->isEnabled());
  click(d, "ok");
  QCOMPARE(editor_->document().model().undo_count(), std::size_t(1));
}

void EditorDialogsTest::transforms_are_one_undo_step_each() {
  RgbImage picture = three_colours(10, 6);
  // The marker shows the direction of the default rotation. A clockwise quarter turn brings the
  // bottom-left corner to the top left and makes 10 x 6 into 6 x 10.
  tramelo::imaging::set_pixel(picture, 0, 5, {0, 255, 0});  // bottom-left
  editor_->_load_image(picture);
  // Set here so that the check near the end can show that the operations leave the active tool
  // alone.
  editor_->set_mode(ToolKind::Pan);

  editor_->operation_button(Operation::Rotate)->click();
  QDialog* d = op_dialog(editor_.get(), "RotateDialog");
  QVERIFY(d);
  QVERIFY(!d->findChild<QSpinBox*>("custom")->isEnabled());
  click(d, "ok");
  QCOMPARE(editor_->document().model().image().width, 6);
  QCOMPARE(tramelo::imaging::pixel_at(editor_->document().model().image(), 0, 0), (Rgb{0, 255, 0}));
  QCOMPARE(editor_->document().model().undo_count(), std::size_t(1));

  // A cancelled dialog changes nothing.
  editor_->run(Operation::Speckle);
  d = op_dialog(editor_.get(), "SpeckleDialog");
  QVERIFY(d);
  click(d, "cancel");
  QCOMPARE(editor_->document().model().undo_count(), std::size_t(1));
  editor_->run(Operation::Speckle);
  click(op_dialog(editor_.get(), "SpeckleDialog"), "ok");  // commits even when nothing changed
  QCOMPARE(editor_->document().model().undo_count(), std::size_t(2));

  // The rotation and the confirmed speckle run are the two steps so far. The five operations below
  // commit without a dialog, which makes seven to undo.
  int steps = 2;
  for (Operation operation :
       {Operation::Grey, Operation::Soften, Operation::Gaussian, Operation::Sharpen, Operation::Erode}) {
    editor_->operation_button(operation)->click();
    QCOMPARE(editor_->document().model().undo_count(), std::size_t(++steps));
  }
  QVERIFY(editor_->mode() == ToolKind::Pan);
  for (int i = 0; i < steps; ++i) editor_->_do_undo();
  QCOMPARE(editor_->document().model().image(), picture);
}

void EditorDialogsTest::resize_dialog_modes_and_keep_ratio() {
  editor_->_load_image(three_colours(100, 60));
  editor_->run(Operation::Resample);
  QDialog* d = op_dialog(editor_.get(), "ResampleDialog");
  QVERIFY(d);
  auto* width = d->findChild<QSpinBox*>("width");
  auto* height = d->findChild<QSpinBox*>("height");
  QVERIFY(!width->isEnabled());
  d->findChild<QRadioButton*>("exactMode")->click();
  QVERIFY(width->isEnabled());
  QApplication::setActiveWindow(d);
  width->setFocus();
  QTRY_VERIFY(width->hasFocus());
  // With the ratio of 100 x 60 kept, a width of 200 has to pull the height to 120.
  width->setValue(200);
  QCOMPARE(height->value(), 120);
  click(d, "ok");
  QCOMPARE(editor_->document().model().image().width, 200);
  QCOMPARE(editor_->document().model().image().height, 120);

  // The gauge defaults give 300 x 540; undo gives the former size back.
  editor_->run(Operation::Resample);
  d = op_dialog(editor_.get(), "ResampleDialog");
  d->findChild<QRadioButton*>("gaugeMode")->click();
  click(d, "ok");
  QCOMPARE(editor_->document().model().image().width, 300);
  QCOMPARE(editor_->document().model().image().height, 540);
  editor_->_do_undo();
  QCOMPARE(editor_->document().model().image().width, 200);

  // Past 4096 a side: the exact mode starts at the picture's own size, 50 %
  // shrinks it, and only a result past the pixel bound of opening is
  // refused with a word, as is an operation that runs out of memory;
  // neither adds an undo step.
  editor_->_load_image(three_colours(5000, 3000));
  editor_->run(Operation::Resample);
  d = op_dialog(editor_.get(), "ResampleDialog");
  QCOMPARE(d->findChild<QSpinBox*>("width")->value(), 5000);
  QCOMPARE(d->findChild<QSpinBox*>("height")->value(), 3000);
  d->findChild<QSpinBox*>("percent")->setValue(50);
  click(d, "ok");
  QCOMPARE(editor_->document().model().image().width, 2500);
  // Both refusals that follow are measured against this count.
  const std::size_t steps = editor_->document().model().undo_count();
  editor_->run(Operation::Resample);
  d = op_dialog(editor_.get(), "ResampleDialog");
  d->findChild<QSpinBox*>("percent")->setValue(4000);  // 100000 x 60000
  click(d, "ok");
  QCOMPARE(dialogs::MessageBox::shown().last().text, QString("缩放后尺寸 100000 × 60000 过大：最多 100 百万像素"));
  QCOMPARE(editor_->document().model().image().width, 2500);
  // The callable stands in for an operation that runs out of memory. The exception must not
  // escape: _apply() returns false and puts the given label into its message.
  QVERIFY(!editor_->_apply("旋转", []() -> RgbImage { throw std::bad_alloc(); }));
  QCOMPARE(dialogs::MessageBox::shown().last().title, QString("错误"));
  QCOMPARE(dialogs::MessageBox::shown().last().text, QString("旋转失败：内存不足，图片太大"));
  QCOMPARE(editor_->document().model().undo_count(), steps);
}

void EditorDialogsTest::content_aware_fill_needs_a_selection() {
  RgbImage picture(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) tramelo::imaging::set_pixel(picture, x, y, {0, 160, 0});
  tramelo::imaging::set_pixel(picture, 3, 3, {255, 0, 0});
  editor_->_load_image(picture);
  editor_->operation_button(Operation::ContentAware)->click();
  QCOMPARE(dialogs::MessageBox::shown().last().text, QString("请先用「选择区」框选要填充的区域"));

  // The right and bottom edges are exclusive, so this covers 2 to 4 each way: the red pixel with a
  // ring of green. Only green lies outside, so the fill can leave no other colour.
  editor_->document().set_selection(Selection{2, 2, 5, 5});
  editor_->run(Operation::ContentAware);
  click(op_dialog(editor_.get(), "ContentAwareDialog"), "ok");
  QCOMPARE(colours_of(editor_->document().model().image()), (std::set<Rgb>{{0, 160, 0}}));
  QCOMPARE(editor_->hint(), QString("内容识别填充完成"));
  QVERIFY(!editor_->document().selection());
  QCOMPARE(editor_->document().model().undo_count(), std::size_t(1));

  // The whole picture has nothing around it: a hint, no step.
  editor_->document().set_selection(Selection{0, 0, 8, 8});
  content_aware_fill(*editor_);
  QCOMPARE(editor_->hint(), QString("选区占满整图，没有周围像素可参考"));
  QCOMPARE(editor_->document().model().undo_count(), std::size_t(1));
}
