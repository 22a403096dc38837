/*
 * Drives the editor's drawing, selection and text tools through synthetic mouse and key events and
 * checks the picture, the undo count, the hint text and the active tool. Mouse helpers take
 * picture pixels and convert them with the canvas's current zoom, so a test can think in picture
 * coordinates. Events are delivered synchronously, which lets a check follow its event directly.
 * Each test starts from a fresh editor holding a 40 x 30 white picture, and load() swaps in
 * another one where the test needs it.
 */
#include "tools_test.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTest>

#include "dialogs/message_box.h"
#include "image_processor/image_processor.h"
#include "image_processor/proc_canvas.h"
#include "image_processor/tool.h"

using namespace tramelo::image_processor;
namespace dialogs = tramelo::dialogs;
using tramelo::imaging::RgbImage;
using Rgb = std::array<std::uint8_t, 3>;

namespace {

const Rgb WHITE{255, 255, 255};

// Builds a picture of one colour. Besides serving as input, it is the expected value when a test
// compares a whole picture after an undo.
RgbImage filled(int w, int h, Rgb c) {
  RgbImage img(w, h);
  // Pixels are packed as three bytes, so pixel i starts at byte 3i.
  for (std::size_t i = 0; i < img.pixels(); ++i) std::copy(c.begin(), c.end(), img.rgb.begin() + long(i * 3));
  return img;
}
Rgb px(const ImageProcessor& e, int x, int y) {
  const std::uint8_t* p = e.document().model().image().at(x, y);
  return {p[0], p[1], p[2]};
}
// Sends only the press, straight to the given widget, so keyboard focus plays no part. Plain keys
// pass their text along; the Ctrl shortcuts leave it empty.
void key(QWidget* w, Qt::Key k, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, k, mods, text);
  QApplication::sendEvent(w, &press);
}
// A mouse event at the centre of picture pixel (x, y).
void mouse(ProcCanvas* c, QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::LeftButton,
           Qt::MouseButtons held = Qt::NoButton) {
  // The half pixel aims at the middle of the zoomed square: at zoom 4, pixel 5 gives 5.5 x 4 = 22,
  // well inside its range of 20 to 23. At zoom 1 the fraction is cut off and the pixel's own
  // coordinate remains.
  const QPoint pos(int((x + 0.5) * c->zoom()), int((y + 0.5) * c->zoom()));
  // Qt reports moves with no causing button; what is held down travels only in the separate button
  // set.
  QMouseEvent e(type, pos, c->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                Qt::NoModifier);
  QApplication::sendEvent(c, &e);
}
// The pressed button is also passed as held, since Qt's button state for a press includes the
// button that caused it.
void press(ProcCanvas* c, int x, int y, Qt::MouseButton b = Qt::LeftButton) {
  mouse(c, QEvent::MouseButtonPress, x, y, b, b);
}
void release(ProcCanvas* c, int x, int y) { mouse(c, QEvent::MouseButtonRelease, x, y); }
// With the default of no held button this is a hover; a drag has to pass Qt::LeftButton.
void move(ProcCanvas* c, int x, int y, Qt::MouseButtons held = Qt::NoButton) {
  mouse(c, QEvent::MouseMove, x, y, Qt::NoButton, held);
}
// Jumps to the end in a single move, so pixels in between get painted only if the tool joins the
// two points itself.
void drag(ProcCanvas* c, int x0, int y0, int x1, int y1) {
  press(c, x0, y0);
  move(c, x1, y1, Qt::LeftButton);
  release(c, x1, y1);
}

}  // namespace

void ToolsTest::init() {
  env_ = std::make_unique<tramelo::test::SimEnv>(false);
  dialogs::MessageBox::set_headless(true);
  dialogs::MessageBox::clear_shown();
  editor_ = std::make_unique<ImageProcessor>();
  editor_->show();
  QVERIFY(QTest::qWaitForWindowExposed(editor_.get()));
  // Relies on the window being exposed already, and sets the zoom of 4 that the tests start with.
  load(filled(40, 30, WHITE));
  // The tests tell painted pixels from untouched ones by comparing with white, so the current
  // colour has to be something else.
  editor_->_pick_color(1);
}

void ToolsTest::load(const RgbImage& picture) {
  editor_->_load_image(picture);
  // qWait keeps the event loop running, which lets the deferred fit happen now. Without it the fit
  // could come later and replace the zoom set below.
  QTest::qWait(120);  // the deferred fit after loading runs first
  editor_->canvas()->set_zoom(4);
}

void ToolsTest::cleanup() {
  // The editor goes before the environment it was created in, the reverse of init().
  editor_.reset();
  env_.reset();
}

void ToolsTest::brush_stroke_is_one_undo_step_and_cursor_follows_zoom() {
  ProcCanvas* c = editor_->canvas();
  const Rgb ink = editor_->document().current_colour();
  editor_->tool_button(ToolKind::Brush)->click();
  key(editor_.get(), Qt::Key_BracketLeft, "[");
  key(editor_.get(), Qt::Key_BracketLeft, "[");
  // The cursor checks below depend on this size: D is 3 times the zoom here, giving 12, 3 and 6
  // for zooms 4, 1 and 2.
  QCOMPARE(editor_->brush_size(), 1);
  QVERIFY(c->cursor().shape() == Qt::BitmapCursor);  // D = 3 x 4 = 12
  c->set_zoom(1);
  QCOMPARE(c->cursor().shape(), Qt::CrossCursor);  // D = 3: the plain cross
  c->set_zoom(2);
  QVERIFY(c->cursor().shape() == Qt::BitmapCursor);

  press(c, 0, 0);
  QCOMPARE(px(*editor_, 0, 0), ink);  // shown at once
  // One jump from (0, 0) to (10, 3), so the dots checked below must come from interpolation along
  // y = 0.3x.
  move(c, 10, 3, Qt::LeftButton);
  release(c, 10, 3);
  QCOMPARE(editor_->document().model().undo_count(), std::size_t{1});
  // The dots in between, not only the two ends: (5, 1.5 -> 2) and (7, 2.1 -> 2).
  for (auto [x, y] : {std::pair{5, 2}, {7, 2}, {3, 1}, {10, 3}}) QCOMPARE(px(*editor_, x, y), ink);
  // At x = 5 the line runs at row 2, so row 0 shows that the stroke stays narrow.
  QCOMPARE(px(*editor_, 5, 0), WHITE);
  key(editor_.get(), Qt::Key_Z, {}, Qt::ControlModifier);
  QCOMPARE(editor_->document().model().image(), filled(40, 30, WHITE));

  // A right press during a stroke drops it.
  press(c, 20, 20);
  // The left button was never released, so this arrives in mid-stroke. The later release must find
  // no stroke left to commit, and the brush must remain selected.
  press(c, 20, 20, Qt::RightButton);
  QCOMPARE(editor_->hint(), QString("已取消本次绘制；画笔保持选中，再按快捷键/点按钮退出"));
  release(c, 20, 20);
  QCOMPARE(editor_->document().model().image(), filled(40, 30, WHITE));
  QVERIFY(editor_->mode() == ToolKind::Brush);
}

void ToolsTest::line_draws_on_release() {
  ProcCanvas* c = editor_->canvas();
  editor_->tool_button(ToolKind::Line)->click();
  drag(c, 2, 2, 12, 2);
  QCOMPARE(editor_->document().model().undo_count(), std::size_t{1});
  // Both ends count: columns 2 to 12 are eleven pixels, and column 13 is the first one past the
  // line.
  for (int x = 2; x <= 12; ++x) QCOMPARE(px(*editor_, x, 2), editor_->document().current_colour());
  QCOMPARE(px(*editor_, 13, 2), WHITE);
}

void ToolsTest::fills_step_only_when_they_change_and_keep_the_selection() {
  ProcCanvas* c = editor_->canvas();
  editor_->tool_button(ToolKind::Fill)->click();
  QCOMPARE(c->cursor().shape(), Qt::BitmapCursor);
  press(c, 5, 5);
  // The picture is one uniform area without a selection, so a click at (5, 5) reaches the far
  // corner.
  QCOMPARE(px(*editor_, 39, 29), editor_->document().current_colour());
  press(c, 5, 5);  // already the current colour
  QCOMPARE(editor_->document().model().undo_count(), std::size_t{1});
  // The same rule in the continuous mode: filling an area that already has the current colour adds
  // no undo step.
  editor_->fill_continuous_box()->setChecked(true);
  press(c, 5, 5);
  QCOMPARE(editor_->document().model().undo_count(), std::size_t{1});
  editor_->fill_continuous_box()->setChecked(false);

  // With a selection the scope switches to it and stays with it: two clicks
  // inside, then one outside, change nothing outside.
  load(filled(40, 30, WHITE));
  // The end coordinates are exclusive, so this covers pixels 10 to 19 in both directions.
  editor_->document().set_selection(Selection{10, 10, 20, 20});
  editor_->tool_button(ToolKind::Fill)->click();
  QCOMPARE(editor_->fill_scope_box()->currentText(), QString("选择区内"));
  press(c, 12, 12);
  press(c, 15, 15);
  press(c, 30, 25);
  // Of the three clicks only the first changes pixels: the second meets the same colour and the
  // third lies outside. The count also shows that loading began a new history, as the earlier fill
  // would otherwise make it 2.
  QCOMPARE(editor_->document().model().undo_count(), std::size_t{1});
  QCOMPARE(editor_->fill_scope_box()->currentText(), QString("选择区内"));
  QVERIFY(editor_->document().selection().has_value());
  QCOMPARE(px(*editor_, 15, 15), editor_->document().current_colour());
  // (9, 10) is just left of the selection and (20, 20) just past its last pixel (19, 19), so an
  // error of one at either edge shows up.
  for (auto [x, y] : {std::pair{5, 5}, {9, 10}, {20, 20}, {30, 25}}) QCOMPARE(px(*editor_, x, y), WHITE);
  // Once the selection is gone the box no longer claims it.
  editor_->document().clear_selection();
  QCOMPARE(editor_->fill_scope_box()->currentText(), QString("整图"));
}

void ToolsTest::undo_during_a_held_stroke_leaves_no_pixel_outside_the_history() {
  ProcCanvas* c = editor_->canvas();
  const RgbImage white = filled(40, 30, WHITE);
  editor_->tool_button(ToolKind::Line)->click();
  drag(c, 0, 20, 30, 20);  // the previous edit
  // Snapshot with the line but no stroke. The first undo must come back to exactly this, not to
  // the white picture.
  const RgbImage with_line = editor_->document().image();
  editor_->tool_button(ToolKind::Brush)->click();
  press(c, 5, 5);
  move(c, 10, 5, Qt::LeftButton);
  key(editor_.get(), Qt::Key_Z, {}, Qt::ControlModifier);  // the stroke ends, then is undone
  QCOMPARE(editor_->document().image(), with_line);
  move(c, 20, 8, Qt::LeftButton);  // the rest of the drag paints nothing
  release(c, 20, 8);
  QCOMPARE(editor_->document().image(), with_line);
  // The second undo removes the line. If the rest of the drag had added a step or painted
  // directly, the picture would not be white here.
  key(editor_.get(), Qt::Key_Z, {}, Qt::ControlModifier);
  QCOMPARE(editor_->document().image(), white);
  QVERIFY(!editor_->document().modified());
  // Two redos, the line first and then the stroke as it stood when Ctrl+Z ended it. (7, 5) lies on
  // the held part, while (15, 8) is close to the path of the ignored rest.
  key(editor_.get(), Qt::Key_Y, {}, Qt::ControlModifier);
  key(editor_.get(), Qt::Key_Y, {}, Qt::ControlModifier);
  QCOMPARE(px(*editor_, 7, 5), editor_->document().current_colour());  // the held part came back
  QCOMPARE(px(*editor_, 15, 8), WHITE);
}

void ToolsTest::select_drag_along_a_row_then_click() {
  auto& select = editor_->tool_as<SelectTool>(ToolKind::Select);
  ProcCanvas* c = editor_->canvas();
  editor_->tool_button(ToolKind::Select)->click();
  // A drag within one row does not complete a selection. The tool stays in its dragging stage
  // after the release and waits for a second click.
  drag(c, 2, 2, 6, 2);
  QVERIFY(!editor_->document().selection());
  QCOMPARE(select.stage(), SelectionStage::Dragging);
  QCOMPARE(editor_->hint(), QString("移动鼠标后再次单击确定选区；右键取消"));
  move(c, 6, 5);
  press(c, 6, 5);
  release(c, 6, 5);
  QVERIFY(editor_->document().selection());
  QCOMPARE(editor_->document().selection()->x0, 2);
  // Exclusive ends again: the corners (2, 2) and (6, 5) give x1 = 6 + 1 = 7 and y1 = 5 + 1 = 6.
  QCOMPARE(editor_->document().selection()->x1, 7);
  QCOMPARE(editor_->document().selection()->y1, 6);
  // A click and a second click on the same pixel: a 1 x 1 selection.
  press(c, 30, 20);  // outside: starts afresh
  release(c, 30, 20);
  press(c, 30, 20);
  QCOMPARE(editor_->document().selection()->x1 - editor_->document().selection()->x0, 1);
}

void ToolsTest::floating_copy_places_repeatedly() {
  auto& select = editor_->tool_as<SelectTool>(ToolKind::Select);
  ProcCanvas* c = editor_->canvas();
  RgbImage p = filled(40, 30, WHITE);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) p.at(x, y)[0] = 0;
  // The 4 x 4 corner has its red byte at 0, so a placed copy can be recognised from that byte
  // alone.
  load(p);
  editor_->tool_button(ToolKind::Select)->click();
  drag(c, 0, 0, 3, 3);
  press(c, 1, 1);  // grab the copy at (1, 1)
  release(c, 1, 1);
  QVERIFY(select.floating_copy());
  move(c, 21, 11);
  press(c, 21, 11);
  // The grab point stays under the pointer: (21, 11) minus the grab (1, 1) puts the copy's top
  // left corner at (20, 10).
  QCOMPARE(px(*editor_, 20, 10)[0], std::uint8_t{0});
  QVERIFY(select.floating_copy());  // still afloat for the next copy
  QVERIFY(editor_->document().selection());
  move(c, 31, 21);
  press(c, 31, 21);
  QCOMPARE(editor_->document().model().undo_count(), std::size_t{2});
  // The picture is 40 x 30, so nothing of the copy would land on it, and a placement without
  // effect must not enter the history.
  select.place(QPoint(100, 100));  // wholly outside: nothing, no step
  QCOMPARE(editor_->document().model().undo_count(), std::size_t{2});
  // The right press drops only the floating copy; the selection it was taken from remains.
  press(c, 0, 0, Qt::RightButton);
  QVERIFY(!select.floating_copy());
  QVERIFY(editor_->document().selection());
}

void ToolsTest::copy_switch_tool_paste_replaces_the_picture() {
  auto& select = editor_->tool_as<SelectTool>(ToolKind::Select);
  ProcCanvas* c = editor_->canvas();
  editor_->tool_button(ToolKind::Select)->click();
  drag(c, 0, 0, 9, 4);
  key(editor_.get(), Qt::Key_C, {}, Qt::ControlModifier);
  QVERIFY(editor_->document().has_internal_copy());
  key(editor_.get(), Qt::Key_B, "b");
  key(editor_.get(), Qt::Key_M, "m");
  // Leaving the Select tool gives up the internal copy, even after returning to it. Ctrl+V
  // therefore takes its other route and replaces the whole picture with the copied 10 x 5 piece,
  // as one undoable step.
  QVERIFY(!editor_->document().has_internal_copy());
  key(editor_.get(), Qt::Key_V, {}, Qt::ControlModifier);
  QCOMPARE(editor_->document().model().image().width, 10);
  QCOMPARE(editor_->document().model().image().height, 5);
  key(editor_.get(), Qt::Key_Z, {}, Qt::ControlModifier);
  QCOMPARE(editor_->document().model().image().width, 40);
  // With the internal copy still there Ctrl+V floats it instead.
  key(editor_.get(), Qt::Key_A, {}, Qt::ControlModifier);
  QCOMPARE(editor_->hint(), QString("已全选 (40×30)：单击选区内复制并粘贴，或 Ctrl+C 复制"));
  key(editor_.get(), Qt::Key_C, {}, Qt::ControlModifier);
  key(editor_.get(), Qt::Key_V, {}, Qt::ControlModifier);
  QVERIFY(select.floating_copy());
  // A pasted copy has no click to take its grab point from, so it is held at its centre: 40 / 2 =
  // 20 and 30 / 2 = 15.
  QCOMPARE(select.floating_copy_grab(), QPoint(20, 15));
}

void ToolsTest::array_copy_places_the_previewed_array() {
  auto& array = editor_->tool_as<ArrayCopyTool>(ToolKind::ArrayCopy);
  ProcCanvas* c = editor_->canvas();
  RgbImage p = filled(60, 30, WHITE);
  p.at(0, 0)[1] = 0;  // marks each copy's corner
  load(p);
  editor_->tool_button(ToolKind::ArrayCopy)->click();
  drag(c, 0, 0, 9, 9);
  QVERIFY(array.source());
  // (20, 20) is outside the 10 x 10 source, so the click only brings up the hint and the source is
  // kept for the grab that follows.
  press(c, 20, 20);
  QCOMPARE(editor_->hint(), QString("请在选框内单击抓取副本（右键重新框选）"));
  press(c, 5, 5);
  release(c, 5, 5);
  move(c, 29, 10);  // 24 right, 5 down
  QCOMPARE(array.layout_at(array.position()).positions.size(), std::size_t{2});
  // The 24 by 5 move yields two columns and one row. The corner mark then shows up one source
  // width along, at (10, 0), but not at (20, 0), and the whole array counts as one undo step.
  press(c, 29, 10);
  QCOMPARE(editor_->hint(), QString("已确认阵列 2×1（共 2 个副本）；右键重新框选/退出"));
  QCOMPARE(editor_->document().model().undo_count(), std::size_t{1});
  QCOMPARE(px(*editor_, 10, 0)[1], std::uint8_t{0});
  QCOMPARE(px(*editor_, 20, 0)[1], std::uint8_t{255});
  QVERIFY(array.source());  // kept for another grab
}

void ToolsTest::crop_refuses_a_single_row() {
  ProcCanvas* c = editor_->canvas();
  editor_->tool_button(ToolKind::Crop)->click();
  // A single row is too small to crop, and the refusal leaves the tool active so the user can drag
  // again.
  drag(c, 2, 2, 8, 2);
  QCOMPARE(editor_->hint(), QString("圈选区域太小，请重新拖拽"));
  QVERIFY(editor_->mode() == ToolKind::Crop);
  // Dragged from bottom right to top left, so the corners have to be put in order. Both ends
  // count: 8 - 2 + 1 = 7 wide and 6 - 2 + 1 = 5 high. A successful crop also returns to Pan.
  drag(c, 8, 6, 2, 2);
  QCOMPARE(editor_->document().model().image().width, 7);
  QCOMPARE(editor_->document().model().image().height, 5);
  QVERIFY(editor_->mode() == ToolKind::Pan);
}

void ToolsTest::pixel_text_places_clamped_and_right_click_discards() {
  auto& text = editor_->tool_as<TextTool>(ToolKind::Text);
  ProcCanvas* c = editor_->canvas();
  // Text made only of blanks and line breaks counts as empty.
  text.dialog_ok("  \n", "WenQuanYi Micro Hei", 0, 24);
  QCOMPARE(editor_->hint(), QString("文字内容为空"));
  text.dialog_ok("花", "WenQuanYi Micro Hei", 0, 24);
  QVERIFY(editor_->mode() == ToolKind::Text);
  QVERIFY(text.pixel_text());
  // Measured rather than fixed, because the rendered size depends on the font; the checks below
  // are worked out from it.
  const int tw = text.pixel_text()->width(), th = text.pixel_text()->height();
  QVERIFY(tw >= 16 && th >= 16);
  move(c, 38, 28);
  QVERIFY(text.preview_shown());
  press(c, 38, 28);  // near the right edge: moved inwards
  QCOMPARE(editor_->document().model().undo_count(), std::size_t{1});
  bool inked = false;
  // Pushed flush against the right edge, the text spans columns 40 - tw to 39. A glyph need not
  // ink both outer columns, so a hit in either one is enough.
  for (int y = 28 - th; y < 28; ++y) inked |= px(*editor_, 40 - tw, y) == editor_->document().current_colour() ||
                                               px(*editor_, 39, y) == editor_->document().current_colour();
  QVERIFY(inked);
  // The text stays on the pointer after being placed, so another click adds a second copy and a
  // second step.
  press(c, 20, 20);
  QCOMPARE(editor_->document().model().undo_count(), std::size_t{2});
  press(c, 20, 20, Qt::RightButton);
  QVERIFY(!text.pixel_text());
  // With the text discarded, a click has nothing to place and the count stays at 2.
  press(c, 20, 20);
  QCOMPARE(editor_->document().model().undo_count(), std::size_t{2});
}
