/*
 * Tests the editor window as a user meets it: keys, mouse, wheel, clipboard, dropped files, and
 * the file dialogs and questions around opening and saving. Input goes in as Qt events or button
 * clicks, and results are read from the document, the canvas, the labels and the recorded
 * messages. File dialogs and questions are answered in advance through static setters, so an
 * answer has to be set before the action that asks. Loading a picture schedules a fit to the
 * window, so tests that set a zoom or position wait for it first; otherwise the late fit would
 * overwrite their value.
 */
#include "image_processor_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <filesystem>

#include "dialogs/message_box.h"
#include "image_processor/image_processor.h"
#include "image_processor/palette_bar.h"
#include "image_processor/proc_canvas.h"
#include "imaging/picture_files.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"

using namespace tramelo::image_processor;
namespace dialogs = tramelo::dialogs;
using tramelo::imaging::RgbImage;

namespace {

// Gives every pixel the same colour; pixel i occupies the three bytes from i * 3.
RgbImage filled(int w, int h, std::array<std::uint8_t, 3> c) {
  RgbImage img(w, h);
  for (std::size_t i = 0; i < img.pixels(); ++i) std::copy(c.begin(), c.end(), img.rgb.begin() + static_cast<long>(i * 3));
  return img;
}

// Delivers the press straight to the widget, without needing keyboard focus, and returns after it
// has been handled. No release follows.
void key(QWidget* w, Qt::Key k, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, k, mods, text);
  QApplication::sendEvent(w, &press);
}

// The half aims at the middle of the magnified pixel, away from its edges: at zoom 10, pixel (1,
// 0) gives the point (15, 5).
QPoint canvas_pos_of(ProcCanvas* canvas, int x, int y) {
  const double z = canvas->zoom();
  return {static_cast<int>((x + 0.5) * z), static_cast<int>((y + 0.5) * z)};
}

}  // namespace

void ImageProcessorTest::init() {
  // The environment comes before the editor and, in cleanup(), goes after it. The recorded
  // messages are cleared because they are shared by all editors.
  env_ = std::make_unique<tramelo::test::SimEnv>(false);
  dialogs::MessageBox::set_headless(true);
  dialogs::MessageBox::clear_shown();
  editor_ = std::make_unique<ImageProcessor>();
  editor_->show();
  QVERIFY(QTest::qWaitForWindowExposed(editor_.get()));
}

void ImageProcessorTest::cleanup() {
  editor_.reset();
  env_.reset();
}

void ImageProcessorTest::history_bounds_and_buttons() {
  QCOMPARE(editor_->windowTitle(), QString("图片处理"));
  QCOMPARE(editor_->size(), QSize(1280, 820));
  QCOMPARE(editor_->minimumSize(), QSize(1000, 680));
  QVERIFY(!editor_->parentWidget());
  editor_->_load_image(filled(8, 8, {0, 0, 0}));
  QTest::qWait(120);  // the deferred fit after loading runs first
  // The red value numbers the states: 0 is the loaded picture and 1 to 26 are the edits. With room
  // for 25 undo steps, the loaded state drops out.
  for (int i = 1; i <= 26; ++i) editor_->document().mutate(filled(8, 8, {static_cast<std::uint8_t>(i), 0, 0}));
  QVERIFY(editor_->undo_button()->isEnabled());
  QVERIFY(!editor_->redo_button()->isEnabled());
  for (int i = 0; i < 25; ++i) key(editor_.get(), Qt::Key_Z, {}, Qt::ControlModifier);
  QVERIFY(!editor_->undo_button()->isEnabled());
  // Twenty-five steps back from state 26 is state 1, the oldest one left.
  QCOMPARE(int{editor_->document().model().image().at(0, 0)[0]}, 1);
  key(editor_.get(), Qt::Key_Z, {}, Qt::ControlModifier);  // the 26th does nothing
  QCOMPARE(int{editor_->document().model().image().at(0, 0)[0]}, 1);
  // One redo of 25 leaves more to redo, so the button is still enabled. The edit that follows must
  // then drop the rest.
  key(editor_.get(), Qt::Key_Y, {}, Qt::ControlModifier);
  QVERIFY(editor_->redo_button()->isEnabled());
  editor_->document().mutate(filled(8, 8, {200, 0, 0}));
  QVERIFY(!editor_->redo_button()->isEnabled());
}

void ImageProcessorTest::undo_of_a_size_change_resizes_the_canvas() {
  editor_->_load_image(filled(40, 30, {1, 2, 3}));
  QTest::qWait(120);  // the deferred fit after loading runs first
  // The canvas measures picture size times zoom: 10 x 5 at 2 gives 20 x 10, and the undo to 40 x
  // 30 gives 80 x 60.
  editor_->canvas()->set_zoom(2);
  editor_->document().mutate(filled(10, 5, {1, 2, 3}));  // a crop
  QCOMPARE(editor_->canvas()->size(), QSize(20, 10));
  // The original size is that of the loaded picture and ignores edits; only the current size
  // follows them.
  QCOMPARE(editor_->status_label(0)->text(), QString("原始尺寸: (40 * 30 * 24)"));
  QCOMPARE(editor_->status_label(1)->text(), QString("当前尺寸: (10 * 5 * 24)"));
  editor_->_do_undo();
  QCOMPARE(editor_->canvas()->size(), QSize(80, 60));
  QCOMPARE(editor_->status_label(1)->text(), QString("当前尺寸: (40 * 30 * 24)"));
}

void ImageProcessorTest::esc_keeps_the_window_while_pan_is_active() {
  editor_->_load_image(filled(8, 8, {0, 0, 0}));
  QTest::qWait(120);  // the deferred fit after loading runs first
  QVERIFY(editor_->mode() == ToolKind::Pan);
  // Escape with a tool active only shows a hint. It hides the window once no tool is on, which the
  // second half checks.
  key(editor_.get(), Qt::Key_Escape);
  QVERIFY(editor_->isVisible());
  QCOMPARE(editor_->hint(), QString("工具保持选中；再按同一快捷键或点按钮可退出"));
  key(editor_.get(), Qt::Key_V, "v");  // the pan tool off
  QVERIFY(!editor_->mode());
  key(editor_.get(), Qt::Key_Escape);
  QVERIFY(!editor_->isVisible());
}

void ImageProcessorTest::closing_only_hides_and_keeps_everything() {
  editor_->_load_image(filled(30, 20, {5, 5, 5}));
  QTest::qWait(120);  // the deferred fit after loading runs first
  editor_->document().mutate(filled(30, 20, {6, 6, 6}));
  editor_->canvas()->set_zoom(4);
  // close() returns false when the window refuses the close event. The editor hides instead, so
  // picture, history, zoom and tool are all still there when it is shown again.
  QVERIFY(!editor_->close());
  QVERIFY(!editor_->isVisible());
  editor_->show();
  QCOMPARE(editor_->canvas()->zoom(), 4.0);
  QCOMPARE(editor_->document().model().undo_count(), std::size_t{1});
  QVERIFY(editor_->active_tool() == ToolKind::Pan);
}

void ImageProcessorTest::tool_letter_toggles_the_highlight() {
  editor_->_load_image(filled(8, 8, {0, 0, 0}));
  QTest::qWait(120);  // the deferred fit after loading runs first
  QAbstractButton* pan = editor_->tool_button(ToolKind::Pan);
  QVERIFY(pan->isChecked());
  QCOMPARE(editor_->tool_name_label()->text(), QString("移动  V"));
  key(editor_.get(), Qt::Key_V, "v");
  QVERIFY(!pan->isChecked());
  QVERIFY(editor_->tool_name_label()->text().isEmpty());
  // The capital letter must work like the small one, as it would with Caps Lock on.
  key(editor_.get(), Qt::Key_V, "V");
  QVERIFY(pan->isChecked());
  // A one-shot tool's letter runs it once and leaves the mode alone.
  key(editor_.get(), Qt::Key_Q, "q");
  // The message proves that the tool ran: it needs a selection and there is none.
  QCOMPARE(dialogs::MessageBox::shown().last().text, QString("请先用「选择区」框选要填充的区域"));
  QVERIFY(editor_->mode() == ToolKind::Pan);
  key(editor_.get(), Qt::Key_B, "b");
  QVERIFY(editor_->mode() == ToolKind::Brush);
  QVERIFY(editor_->tool_button(ToolKind::Brush)->isChecked());
}

void ImageProcessorTest::typed_colour_numbers() {
  key(editor_.get(), Qt::Key_5, "5");  // no palette row before a picture
  QVERIFY(!editor_->document().current_index());
  QCOMPARE(editor_->palette_bar()->index_label()->text(), QString("色号 0"));
  editor_->_load_image(filled(8, 8, {0, 0, 0}));
  QTest::qWait(120);  // the deferred fit after loading runs first
  QCOMPARE(editor_->palette_bar()->index_label()->text(), QString("色号 -"));
  struct Step {
    Qt::Key key;
    const char* text;
    int index;
  } steps[] = {{Qt::Key_3, "3", 3}, {Qt::Key_0, "0", 30}, {Qt::Key_0, "0", 255}};
  // Digits join into one number and apply at every press: 3, then 30, then 300, which is held to
  // the top index 255.
  for (const auto& s : steps) {
    key(editor_.get(), s.key, s.text);
    QCOMPARE(*editor_->document().current_index(), s.index);
  }
  QCOMPARE(editor_->palette_bar()->index_label()->text(), QString("色号 255"));
  key(editor_.get(), Qt::Key_Escape);  // discards the number being typed
  QCOMPARE(editor_->hint(), QString("已取消色号输入"));
  // After the discard, 7 starts a new number. Joined to the digits before it, it would overshoot
  // and stay at 255.
  key(editor_.get(), Qt::Key_7, "7");
  QCOMPARE(*editor_->document().current_index(), 7);
  editor_->_load_image(filled(9, 9, {1, 1, 1}));
  QTest::qWait(120);  // the deferred fit after loading runs first
  // Two pictures have been loaded by now, yet the palette buttons must not have been made again.
  QCOMPARE(editor_->palette_bar()->builds(), 1);  // built once
  QCOMPARE(editor_->palette_bar()->button(38)->toolTip(), QString("#9F9F9F  索引 38"));
}

void ImageProcessorTest::eyedropper_and_alt_click_snap_to_the_palette() {
  // Three pixels side by side: grey 160, white and pure blue. The grey is not itself a palette
  // colour; its nearest is index 38, grey 159, so picking it shows the snapping.
  RgbImage img = filled(3, 1, {160, 160, 160});
  std::uint8_t* p = img.at(1, 0);
  p[0] = p[1] = p[2] = 255;
  p = img.at(2, 0);
  p[0] = p[1] = 0;
  p[2] = 255;
  editor_->_load_image(img);
  QTest::qWait(120);  // the deferred fit after loading runs first
  editor_->canvas()->set_zoom(10);
  ProcCanvas* canvas = editor_->canvas();
  key(editor_.get(), Qt::Key_P, "p");
  QVERIFY(editor_->eyedropper());
  QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas_pos_of(canvas, 0, 0));
  QCOMPARE(*editor_->document().current_index(), 38);
  // The eyedropper is good for one pick and then switches itself off. Alt with a click, used
  // below, picks without entering that mode.
  QVERIFY(!editor_->eyedropper());
  QVERIFY(editor_->hint().isEmpty());  // leaving the mode clears it
  QTest::mouseClick(canvas, Qt::LeftButton, Qt::AltModifier, canvas_pos_of(canvas, 1, 0));
  QCOMPARE(*editor_->document().current_index(), 57);
  QCOMPARE(editor_->hint(), QString("已取色号 57"));
  QTest::mouseClick(canvas, Qt::LeftButton, Qt::AltModifier, canvas_pos_of(canvas, 2, 0));
  QCOMPARE(*editor_->document().current_index(), 85);
  QCOMPARE(editor_->document().current_colour(), (std::array<std::uint8_t, 3>{0, 0, 255}));
}

void ImageProcessorTest::status_bar_shows_the_pixel_and_its_index() {
  // Without a picture there is no pixel to describe, so the fields hold dashes.
  QCOMPARE(editor_->status_label(2)->text(), QString("颜色: (x: - y: - 索引: -)"));
  RgbImage img = filled(2, 1, {0, 0, 0});
  std::fill_n(img.at(1, 0), 3, 255);
  editor_->_load_image(img);
  QTest::qWait(120);  // the deferred fit after loading runs first
  editor_->canvas()->set_zoom(10);
  // At zoom 10 this lands inside the white pixel. The status shows picture coordinates, not canvas
  // ones, along with the nearest palette index.
  QTest::mouseMove(editor_->canvas(), canvas_pos_of(editor_->canvas(), 1, 0));
  QCOMPARE(editor_->status_label(2)->text(), QString("颜色: (x: 1 y: 0 索引: 57)"));
  QCOMPARE(editor_->status_label(3)->text(), QString("RGBA: (255, 255, 255, 255)"));
  QTest::mouseMove(editor_->canvas(), canvas_pos_of(editor_->canvas(), 0, 0));
  QCOMPARE(editor_->status_label(2)->text(), QString("颜色: (x: 0 y: 0 索引: 0)"));
  QCOMPARE(editor_->status_label(4)->text(), QString("缩放比例: 1000%"));
}

void ImageProcessorTest::wheel_walks_the_zoom_ladder() {
  struct Case {
    double from;
    int direction;
    double to;
  } cases[] = {{1.0, 1, 2.0},   {1.0, -1, 0.66}, {0.66, -1, 0.5}, {0.5, -1, 1.0 / 3.0},
               {0.25, -1, 0.2}, {0.2, -1, 0.2},  {31, 1, 32},     {32, 1, 32},
               {1.37, 1, 2.0},  {1.37, -1, 1.0}, {2.0, 1, 3.0}};
  // The rows cover both ends, where 0.2 and 32 stay put, and values between two rungs: 1.37 goes
  // up to 2 or down to 1. QCOMPARE allows doubles a tiny relative error, which 1.0 / 3.0 may need.
  for (const auto& c : cases) QCOMPARE(_zoom_step(c.from, c.direction), c.to);
  // A fit lands between ladder values; the wheel then steps to the neighbours.
  editor_->_load_image(filled(100, 100, {9, 9, 9}));
  QTest::qWait(120);  // the deferred fit after loading runs first
  editor_->canvas()->set_zoom(1.37);
  QCOMPARE(editor_->status_label(4)->text(), QString("缩放比例: 137%"));
  // A wheel notch is 120 units, and a positive value zooms in.
  editor_->canvas()->zoom_at(120, {10, 10});
  QCOMPARE(editor_->canvas()->zoom(), 2.0);
  editor_->canvas()->zoom_at(0, {10, 10});  // no vertical movement: ignored
  QCOMPARE(editor_->canvas()->zoom(), 2.0);
}

void ImageProcessorTest::wheel_keeps_the_pixel_under_the_mouse() {
  QWidget* viewport = editor_->scroll()->viewport();
  // Sized so that the fit lands just above 1x, with a small centring margin,
  // and the first step in (2x) overflows the viewport both ways.
  editor_->_load_image(filled(static_cast<int>((viewport->width() - 20) / 1.05),
                              static_cast<int>((viewport->height() - 20) / 1.05), {9, 9, 9}));
  // The fit must be over before the loop starts, or it could change the zoom between two
  // measurements.
  QTest::qWait(100);  // the fit after loading
  ProcCanvas* canvas = editor_->canvas();
  // The picture point (in picture pixels, not rounded) under a viewport point.
  auto point_under = [&](QPoint on_viewport) { return QPointF(on_viewport - canvas->pos()) / canvas->zoom(); };
  // Sends one notch upwards to the viewport, not the canvas. The angle is given and the pixel
  // delta left empty, as an ordinary mouse wheel reports it.
  auto wheel_at = [&](QPoint on_viewport) {
    QWheelEvent wheel(QPointF(on_viewport), viewport->mapToGlobal(on_viewport), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
  };
  // From the fitted view (the canvas centred inside the viewport), then from
  // a scrolled view at 4x.
  // from a scrolled view at 4x. Several pointer places: the step must keep
  // the very pixel under the pointer, not only come within half a pixel.
  struct Case {
    bool fitted;
    int sevenths;  // fitted: the pointer at this many sevenths of the canvas
    QPoint on_viewport;
  } cases[] = {{true, 1, {}}, {true, 2, {}}, {true, 3, {}}, {true, 5, {}}, {true, 6, {}}, {false, 0, {150, 100}}};
  for (const Case& c : cases) {
    QPoint at = c.on_viewport;
    if (c.fitted) {
      editor_->_fit();
      // A positive position means a margin on the left and top. A scrolled canvas would start at
      // zero or below, and the case would no longer test the centred view.
      QVERIFY(canvas->x() > 0 && canvas->y() > 0);  // centred, not scrolled
      at = canvas->pos() + QPoint(canvas->width() * c.sevenths / 7, canvas->height() * c.sevenths / 7);
    } else {
      // At 4x the canvas is larger than the viewport, so its position turns negative as the bars
      // move. point_under() subtracts that position and so works for both views.
      canvas->set_zoom(4);
      editor_->scroll()->horizontalScrollBar()->setValue(300);
      editor_->scroll()->verticalScrollBar()->setValue(200);
    }
    // Both values are taken before the event, since the step changes the zoom and the canvas
    // position together.
    const double zoom = canvas->zoom();
    const QPointF before = point_under(at);
    wheel_at(at);

    QCOMPARE(canvas->zoom(), _zoom_step(zoom, 1));
    const QPointF after = point_under(at);
    const QString moved = QString("(%1, %2) moved to (%3, %4)").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y());
    // Neither check is enough alone. A move from 10.9 to 11.1 is under half a pixel yet lands on
    // another pixel, while 10.1 to 10.9 stays on the pixel but drifts too far.
    QVERIFY2(std::abs(after.x() - before.x()) < 0.5 && std::abs(after.y() - before.y()) < 0.5, qPrintable(moved));
    QVERIFY2(std::floor(after.x()) == std::floor(before.x()) && std::floor(after.y()) == std::floor(before.y()),
             qPrintable(moved));
  }
}

void ImageProcessorTest::keys_zoom_beside_the_wheel() {
  editor_->_load_image(filled(50, 40, {9, 9, 9}));
  // Lets the fit finish first; running later, it would replace the zoom of 1 that the presses
  // start from.
  QTest::qWait(100);
  ProcCanvas* canvas = editor_->canvas();
  canvas->set_zoom(1.0);
  struct Press {
    Qt::Key key;
    const char* text;
    Qt::KeyboardModifiers mods;
    double zoom;
  } presses[] = {
      {Qt::Key_Equal, "=", Qt::ControlModifier, 2},
      {Qt::Key_Plus, "+", Qt::ShiftModifier, 3},
      {Qt::Key_Plus, "+", Qt::KeypadModifier, 4},
      {Qt::Key_Minus, "-", Qt::ControlModifier, 3},
      {Qt::Key_Minus, "-", Qt::KeypadModifier, 2},
      {Qt::Key_Minus, "-", Qt::NoModifier, 1},
  };
  // Each press starts at the zoom the last one left, climbing from 1 to 4 and back to 1, so the
  // order of the rows matters.
  for (const Press& p : presses) {
    key(editor_.get(), p.key, p.text, p.mods);
    QCOMPARE(canvas->zoom(), p.zoom);
  }
  QCOMPARE(editor_->status_label(4)->text(), QString("缩放比例: 100%"));
}

void ImageProcessorTest::grid_shows_from_six_times() {
  editor_->_load_image(filled(20, 20, {0, 0, 0}));
  QTest::qWait(120);  // the deferred fit after loading runs first
  // Paints the canvas into an image and returns the red value at one grid position. The picture is
  // black, so anything above 0 comes from the grid.
  auto grid_pixel = [&](double zoom) {
    editor_->canvas()->set_zoom(zoom);
    QImage out(editor_->canvas()->size(), QImage::Format_RGB32);
    QPainter painter(&out);
    editor_->canvas()->paint_exposed(painter, out.rect());
    // This is the left edge of column 3, 18 at zoom 6. The sample is taken two pixels further
    // down, so it meets the vertical line and not the crossing horizontal one.
    const int boundary = static_cast<int>(zoom * 3);
    return qRed(out.pixel(boundary, boundary + 2));
  };
  QVERIFY(grid_pixel(6) > 0);
  QCOMPARE(grid_pixel(5), 0);
  editor_->grid_button()->click();  // off
  // Zoom 8 would show the grid, so a zero here is due to the button.
  QCOMPARE(grid_pixel(8), 0);
}

void ImageProcessorTest::keys_stay_with_a_focused_number_box() {
  editor_->_load_image(filled(400, 300, {9, 9, 9}));
  QTest::qWait(120);  // the deferred fit after loading runs first
  // At 8x the picture is 3200 x 2400, larger than the window, so the scroll bar has room to move.
  editor_->canvas()->set_zoom(8);
  QScrollBar* v = editor_->scroll()->verticalScrollBar();
  v->setValue(100);
  key(editor_.get(), Qt::Key_Down);
  // An arrow key scrolls by 30, from 100 to 130; with Shift it is 80, which gives the 50 below.
  QCOMPARE(v->value(), 130);
  key(editor_.get(), Qt::Key_Up, {}, Qt::ShiftModifier);
  QCOMPARE(v->value(), 50);
  key(editor_.get(), Qt::Key_BracketRight, "]");
  QCOMPARE(editor_->brush_size(), 4);
  QCOMPARE(editor_->hint(), QString("画笔粗细：4"));

  auto* box = editor_->findChildren<QSpinBox*>().first();
  editor_->activateWindow();
  box->setFocus();
  QApplication::setActiveWindow(editor_.get());
  // The box must really own the focus before the keys are sent, or the test would not cover the
  // case it is about.
  QTRY_VERIFY(box->hasFocus());
  QTest::keyClick(box, Qt::Key_Down);
  // The same key moved the view by 30 before. Now it belongs to the number box, and Escape
  // likewise must not hide the window.
  QCOMPARE(v->value(), 50);
  QTest::keyClick(box, Qt::Key_Escape);
  QVERIFY(editor_->isVisible());
}

void ImageProcessorTest::paste_loads_or_is_one_undo_step() {
  QImage first(6, 4, QImage::Format_ARGB32);
  // This format stores colour unmultiplied, so the colour survives even with alpha 0. The blue
  // value 30 is checked after pasting.
  first.fill(qRgba(10, 20, 30, 0));  // transparent: alpha dropped, colour kept
  QApplication::clipboard()->setImage(first);
  key(editor_.get(), Qt::Key_V, {}, Qt::ControlModifier);
  QCOMPARE(editor_->document().model().image().width, 6);
  QCOMPARE(int{editor_->document().model().image().at(0, 0)[2]}, 30);
  // With no picture open, the paste counts as loading and leaves nothing to undo. The second paste
  // replaces an open picture, so it is one step and the original width stays 6.
  QCOMPARE(editor_->document().model().undo_count(), std::size_t{0});
  QCOMPARE(editor_->hint(), QString("已粘贴图片 (6×4)"));

  QImage second(3, 3, QImage::Format_RGB888);
  second.fill(Qt::red);
  QApplication::clipboard()->setImage(second);
  key(editor_.get(), Qt::Key_V, {}, Qt::ControlModifier);
  QCOMPARE(editor_->document().model().image().width, 3);
  QCOMPARE(editor_->document().model().original_width(), 6);
  editor_->_do_undo();
  QCOMPARE(editor_->document().model().image().width, 6);

  QApplication::clipboard()->setText("no picture");
  key(editor_.get(), Qt::Key_V, {}, Qt::ControlModifier);
  QCOMPARE(editor_->hint(), QString("剪贴板中没有可用图片"));
}

void ImageProcessorTest::drops_take_the_first_picture_only() {
  tramelo::test::TempDir dir;
  std::string error;
  // The two pictures differ in width, 5 and 9, so the width tells later which one was taken. The
  // capital extension checks that case does not matter.
  QVERIFY(tramelo::imaging::save_picture(filled(5, 7, {1, 2, 3}), (dir / "a.PNG").string(), error));
  QVERIFY(tramelo::imaging::save_picture(filled(9, 9, {1, 2, 3}), (dir / "b.png").string(), error));
  tramelo::test::write_text(dir / "notes.txt", "text");
  // Sends a drag or a drop with the named files and returns whether it was accepted. Delivery is
  // immediate, so the local mime data outlives its use.
  auto drag = [&](QWidget* target, const QStringList& names, QEvent::Type type) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& n : names) urls << QUrl::fromLocalFile(QString::fromStdString((dir / n.toStdString()).string()));
    mime.setUrls(urls);
    if (type == QEvent::Drop) {
      QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &drop);
      return drop.isAccepted();
    }
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    return enter.isAccepted();
  };
  QVERIFY(!drag(editor_.get(), {"notes.txt"}, QEvent::DragEnter));
  QVERIFY(drag(editor_->scroll()->viewport(), {"notes.txt", "a.PNG", "b.png"}, QEvent::DragEnter));
  // The window, the scroll viewport and the canvas are tried in turn, since a file may be dragged
  // over any of them. The text file comes first and has to be skipped.
  drag(editor_->canvas(), {"notes.txt", "a.PNG", "b.png"}, QEvent::Drop);
  QCOMPARE(editor_->document().model().image().width, 5);
  QCOMPARE(editor_->hint(), QString("已载入：a.PNG"));
}

void ImageProcessorTest::save_writes_by_extension_and_reports() {
  editor_->_save();
  QCOMPARE(dialogs::MessageBox::shown().last().text, QString("请先打开或导入图片"));
  editor_->_load_image(filled(3, 2, {7, 8, 9}));
  QTest::qWait(120);  // the deferred fit after loading runs first
  tramelo::test::TempDir dir;
  const QString bmp = QString::fromStdString((dir / "花型.bmp").string());
  // Answers the next file dialog, whether it opens or saves, so it has to be set again for every
  // attempt below.
  dialogs::FileDialog::set_next_file_name(bmp);
  key(editor_.get(), Qt::Key_S, "s");  // the letter its tool tip names
  QCOMPARE(dialogs::MessageBox::shown().last().title, QString("完成"));
  QCOMPARE(dialogs::MessageBox::shown().last().text, QString("已保存：花型.bmp"));
  std::string error;
  const auto back = tramelo::imaging::load_picture(bmp.toStdString(), error);
  // The file is read back and must match pixel for pixel, so a wrong format or channel order would
  // show.
  QVERIFY(back && *back == editor_->document().model().image());
  dialogs::FileDialog::set_next_file_name(QString::fromStdString((dir / "x.tga").string()));
  editor_->_save();
  QCOMPARE(dialogs::MessageBox::shown().last().title, QString("错误"));
  QVERIFY(dialogs::MessageBox::shown().last().text.startsWith("保存失败："));
  dialogs::FileDialog::set_next_file_name(QString::fromStdString((dir / "missing.png").string()));
  key(editor_.get(), Qt::Key_O, "o");
  QVERIFY(dialogs::MessageBox::shown().last().text.startsWith("打开失败："));
  QCOMPARE(editor_->document().model().image().width, 3);  // the picture stays
}

void ImageProcessorTest::tools_need_a_picture() {
  editor_->tool_button(ToolKind::Pan)->click();
  QCOMPARE(dialogs::MessageBox::shown().size(), 1);
  QCOMPARE(dialogs::MessageBox::shown().first().text, QString("请先打开或导入图片"));
  // A click on a checkable button checks it by itself, so the editor has to undo that when it
  // refuses the tool.
  QVERIFY(!editor_->tool_button(ToolKind::Pan)->isChecked());
  QVERIFY(!editor_->mode());
  key(editor_.get(), Qt::Key_P, "p");  // no eyedropper without a picture
  QVERIFY(!editor_->eyedropper());
}

void ImageProcessorTest::unsaved_work_is_asked_about_before_it_is_replaced() {
  tramelo::test::TempDir dir;
  std::string error;
  QVERIFY(tramelo::imaging::save_picture(filled(5, 5, {1, 2, 3}), (dir / "a.png").string(), error));
  QVERIFY(tramelo::imaging::save_picture(filled(9, 9, {1, 2, 3}), (dir / "b.png").string(), error));
  const QString a = QString::fromStdString((dir / "a.png").string());
  const QString b = QString::fromStdString((dir / "b.png").string());
  // Counts the save questions asked so far. A question with other wording yields -1, which fails
  // whichever count is expected.
  auto questions = [] {
    int n = 0;
    for (const auto& s : dialogs::MessageBox::shown())
      if (s.kind == "ask_save") {
        ++n;
        if (s.text != "图片已修改，是否保存？") return -1;
      }
    return n;
  };
  QVERIFY(editor_->_open_path(a));
  QVERIFY(editor_->_open_path(b));  // nothing changed: no question
  QCOMPARE(questions(), 0);
  // From here the open picture is the 9 x 9 one with an unsaved line.
  editor_->document().draw_line(0, 0, 4, 0, 1);

  struct Answer {
    const char* name;
    QMessageBox::StandardButton answer;
    QString save_to;  // the save dialog's answer
    bool opened;      // the other picture replaced this one
  } answers[] = {
      {"取消", QMessageBox::Cancel, {}, false},
      {"保存, then the save dialog is cancelled", QMessageBox::Save, {}, false},
      {"保存", QMessageBox::Save, QString::fromStdString((dir / "kept.png").string()), true},
  };
  // The first two answers leave the edited picture in place, so the next row starts from the same
  // state. Only the last one opens the other file, seen by the width of 5.
  for (const Answer& c : answers) {
    dialogs::MessageBox::set_next_answer(c.answer);
    dialogs::FileDialog::set_next_file_name(c.save_to);
    QVERIFY2(editor_->_open_path(a) == c.opened, c.name);
    QVERIFY2(editor_->document().image().width == (c.opened ? 5 : 9), c.name);
  }
  QCOMPARE(questions(), 3);
  const auto kept = tramelo::imaging::load_picture((dir / "kept.png").string(), error);
  // A width of 9 shows that the edited picture was written before the 5 x 5 one replaced it.
  QVERIFY(kept && kept->width == 9);

  // 不保存 drops the edit; asked once for the same picture (an update, then
  // the quit), again after a further edit.
  editor_->document().draw_line(0, 0, 4, 0, 1);
  dialogs::MessageBox::set_next_answer(QMessageBox::Discard);
  QVERIFY(editor_->confirm_close());
  // No answer is set for this second call; it returns true without asking because the picture has
  // not changed since the discard.
  QVERIFY(editor_->confirm_close());
  QCOMPARE(questions(), 4);
  editor_->document().draw_line(0, 1, 4, 1, 1);
  QVERIFY(!editor_->confirm_close());  // headless without an answer: 取消
  QCOMPARE(questions(), 5);
  // Undo back to the opened picture: nothing to ask.
  editor_->_do_undo();
  editor_->_do_undo();
  QVERIFY(editor_->confirm_close());
  QCOMPARE(questions(), 5);
}

void ImageProcessorTest::save_failures_name_the_file_and_refuse_read_only() {
  tramelo::test::TempDir dir;
  editor_->_load_image(filled(3, 2, {7, 8, 9}));
  const auto locked = dir / "locked.png";
  tramelo::test::write_text(locked, "keep");
  // Leaves the owner read access only, so the file exists but may not be replaced.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
  dialogs::FileDialog::set_next_file_name(QString::fromStdString(locked.string()));
  editor_->_save();
  QCOMPARE(dialogs::MessageBox::shown().last().text, QString("保存失败：locked.png：文件是只读的，未覆盖"));
  // The folder in between is never created. The message gives the file's name without its path, as
  // in the read-only case.
  dialogs::FileDialog::set_next_file_name(QString::fromStdString((dir / "no" / "x.png").string()));
  editor_->_save();
  QCOMPARE(dialogs::MessageBox::shown().last().text, QString("保存失败：x.png：文件夹不存在"));
}
