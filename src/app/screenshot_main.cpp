// Renders the main window in a few states to PNG files, for looking at the
// program's look without a desktop session (scripts/screenshot runs it under
// xvfb-run). Usage: tramelo-screenshot OUT_DIR
#include <QPainter>
#include <QScrollBar>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QAbstractButton>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "image_processor/image_processor.h"
#include "image_processor/proc_canvas.h"
#include "image_processor/tool.h"
#include "app/look/pixmaps.h"
#include "app/look/toast.h"
#include "app/look/widgets.h"
#include "app/pages/viewer/big_preview_dialog.h"
#include "app/pages/viewer/pattern_canvas.h"
#include "app/pages/viewer/viewer_page.h"
#include "app/shell/floating_nav_button.h"
#include "app/shell/main_window.h"
#include "app/shell/sidebar.h"
#include "app/startup/application.h"
#include "app/update/update_dialog.h"
#ifdef TRAMELO_SCREENSHOT_DEMO  // the demo pattern maker is built where the sim backend is
#include "demo_patterns.h"
#endif
#include "platform/platform.h"

using namespace tramelo::app;

namespace {

// Runs a nested event loop for ms milliseconds, so timers, queued signals, layouts and repaints
// that are due get handled before the next step. The whole program relies on this in place of
// app.exec(), so a state change needs a settle before its shot. It needs the application object to
// exist.
void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Renders the widget and its children into a pixmap, so it does not depend on what covers the
// window on the screen. Separate top-level windows such as menus and dialogs are not included and
// need their own call. The file suffix picks the image format. Callers fold the result in with ok
// &=, so a failed shot is remembered while the run goes on.
bool save(QWidget* w, const QString& dir, const QString& name) {
  const QString path = QDir(dir).filePath(name);
  const bool ok = w->grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

// The shared widgets on one panel: buttons, tags, inputs and boxes.
QWidget* widget_gallery() {
  // Has no parent, so the caller owns the panel and deletes it.
  auto* w = new QWidget();
  w->setObjectName("AppRoot");
  w->setAttribute(Qt::WA_StyledBackground);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(24, 24, 24, 24);
  auto* panel = new QWidget(w);
  panel->setObjectName("Panel");
  panel->setAttribute(Qt::WA_StyledBackground);
  col->addWidget(panel);
  auto* g = new QGridLayout(panel);
  g->setContentsMargins(16, 16, 16, 16);
  g->setSpacing(10);
  auto* title = new QLabel("面板标题", panel);
  title->setObjectName("PanelTitle");
  g->addWidget(title, 0, 0, 1, 4);
  // These widgets are created without a parent; adding them to the grid hands them to panel, so
  // deleting the root frees them too.
  g->addWidget(brand_btn("⚡ 自动编译"), 1, 0);
  g->addWidget(ghost_btn("导入文件夹"), 1, 1);
  g->addWidget(mini_btn("浏览"), 1, 2);
  g->addWidget(mini_btn("删除", true), 1, 3);
  g->addWidget(tag_label("已编译", "ok"), 2, 0, Qt::AlignLeft | Qt::AlignVCenter);
  g->addWidget(tag_label("等待", "wait"), 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
  g->addWidget(tag_label("失败", "err"), 2, 2, Qt::AlignLeft | Qt::AlignVCenter);
  g->addWidget(new_pill(), 2, 3, Qt::AlignLeft | Qt::AlignVCenter);
  auto* edit = new QLineEdit("E:/花型/2026春款");
  g->addWidget(edit, 3, 0, 1, 2);
  auto* combo = new QComboBox();
  combo->addItems({"KS3-52C", "KS2-36"});
  g->addWidget(combo, 3, 2, 1, 2);
  auto* check = new QCheckBox("编译后生成上机表");
  check->setChecked(true);
  g->addWidget(check, 4, 0, 1, 2);
  auto* radio = new QRadioButton("导入方案");
  radio->setChecked(true);
  g->addWidget(radio, 4, 2, 1, 2);
  auto* bar = new QProgressBar();
  // A QProgressBar runs from 0 to 100 unless told otherwise, so this shows 62%.
  bar->setValue(62);
  g->addWidget(bar, 5, 0, 1, 4);
  auto* icons = new QLabel();
  icons->setPixmap(make_pds_icon_pixmap(40));
  g->addWidget(icons, 6, 0);
  auto* avatar = new QLabel();
  avatar->setPixmap(make_avatar_pixmap(28));
  g->addWidget(avatar, 6, 1);
  w->resize(520, 360);
  return w;
}

#ifdef TRAMELO_SCREENSHOT_DEMO
// The viewer with the demo folder tree in 2, 4 and 6 columns, then the large
// preview at 1:1 and at 8×.
bool viewer_shots(MainWindow& window, const QString& out) {
  bool ok = true;
  const QString root = QDir(out).filePath("viewer_demo");
  // Clears what an interrupted run may have left, so the cards come from this run's tree alone.
  // Anything kept under this name in the output folder is lost.
  QDir(root).removeRecursively();
  std::string error;
  // An empty result means failure, with the reason in error. Returning false fails the run as a
  // whole, but main still takes the remaining shots.
  if (tramelo::demo::write_demo_tree(root.toStdString(), error).empty()) {
    std::fprintf(stderr, "demo tree: %s\n", error.c_str());
    return false;
  }
  window._on_nav_selected("viewer");
  auto* page = qobject_cast<ViewerPage*>(window.page("viewer"));
  settle(400);
  page->drop_paths({root});
  QEventLoop wait;
  QObject::connect(page, &ViewerPage::scan_finished, &wait, &QEventLoop::quit);
  // Ends the wait after 30 seconds if the scan has not finished. The shots are then taken of
  // whatever the page shows by that time.
  QTimer::singleShot(30000, &wait, &QEventLoop::quit);
  wait.exec();
  for (int n : {4, 2, 6}) {
    page->set_columns(n);
    settle(400);
    ok &= save(&window, out, QString("viewer_%1_columns.png").arg(n));
  }
  page->set_columns(4);
  page->select_card(1);
  page->open_big_preview(1);
  BigPreviewDialog* dialog = page->last_preview();
  if (!dialog) return false;
  // Waits for the picture in steps of 50 ms, at most 100 times, so about 5 seconds. The event loop
  // runs in each step, which lets the loading deliver its result. After that the shot is taken
  // with or without a picture.
  for (int i = 0; i < 100 && !dialog->canvas()->has_pixmap(); ++i) settle(50);
  settle(200);
  ok &= save(dialog, out, "preview_fit.png");
  // The fitted shot comes before this because setting a zoom replaces the one the dialog opened
  // with.
  dialog->canvas()->set_zoom(1.0);
  settle(200);
  ok &= save(dialog, out, "preview_1to1.png");
  dialog->canvas()->set_zoom(8.0);
  settle(200);
  ok &= save(dialog, out, "preview_8x.png");
  dialog->close();
  QDir(root).removeRecursively();
  return ok;
}
#endif

// A mouse event on the editor's canvas at the centre of picture pixel (x, y).
void canvas_mouse(tramelo::image_processor::ProcCanvas* c, QEvent::Type type, int x, int y,
                  Qt::MouseButtons held = Qt::NoButton) {
  // Aiming at the middle keeps the cut to whole numbers inside the wanted pixel. At zoom 6,
  // picture pixel 4 covers canvas positions 24 to 29, and (4 + 0.5) * 6 gives 27.
  const QPoint pos(int((x + 0.5) * c->zoom()), int((y + 0.5) * c->zoom()));
  // Follows Qt's rule for the two button values: a move has no causing button, and held lists what
  // is down after the event. A press must therefore pass its button in held, while a release
  // passes nothing and is reported as the left button.
  const Qt::MouseButton button = type == QEvent::MouseMove   ? Qt::NoButton
                                 : held & Qt::RightButton ? Qt::RightButton
                                                          : Qt::LeftButton;
  QMouseEvent e(type, pos, c->mapToGlobal(pos), button, held, Qt::NoModifier);
  // sendEvent runs the canvas's handler before it returns, so the event may live on the stack and
  // the next call sees its effect. The real mouse pointer does not move.
  QApplication::sendEvent(c, &e);
}

// One press, one move and one release: the tool sees the two end points and no positions between
// them. The release leaves held empty, as Qt does for the last button let go.
void canvas_drag(tramelo::image_processor::ProcCanvas* c, QPoint from, QPoint to) {
  canvas_mouse(c, QEvent::MouseButtonPress, from.x(), from.y(), Qt::LeftButton);
  canvas_mouse(c, QEvent::MouseMove, to.x(), to.y(), Qt::LeftButton);
  canvas_mouse(c, QEvent::MouseButtonRelease, to.x(), to.y());
}

// The drawing tools at work: brush strokes, a floating copy, an array
// preview, and pixel text.
bool shoot_editor_tools(tramelo::image_processor::ImageProcessor* editor, const QString& out) {
  bool ok = true;
  // Fetched once and used to the end, across the later _load_image calls, so the editor has to
  // keep the same canvas object when its picture changes.
  auto* c = editor->canvas();
  editor->canvas()->set_zoom(6);
  // The mouse events use canvas coordinates and do not depend on scrolling. Going back to the
  // corner matters for what the shot shows, since the caller left the view scrolled.
  editor->scroll()->horizontalScrollBar()->setValue(0);
  editor->scroll()->verticalScrollBar()->setValue(0);
  editor->tool_button(tramelo::image_processor::ToolKind::Brush)->click();
  editor->_pick_color(3);
  canvas_drag(c, {4, 50}, {40, 40});
  canvas_drag(c, {10, 58}, {60, 56});
  editor->_pick_color(12);
  canvas_mouse(c, QEvent::MouseButtonPress, 70, 10, Qt::LeftButton);
  canvas_mouse(c, QEvent::MouseButtonRelease, 70, 10);
  // No button is held here, so the tool gets a hover and not a further piece of the stroke.
  canvas_mouse(c, QEvent::MouseMove, 80, 12);
  settle(300);
  ok &= save(editor, out, "editor_brush.png");

  editor->tool_button(tramelo::image_processor::ToolKind::Select)->click();
  // Covers exactly the blue square of the motif drawn in main: it starts at (56, 18) and is 26
  // pixels wide and high, so its last pixel is (81, 43). Moving the square means changing this
  // drag as well.
  canvas_drag(c, {56, 18}, {81, 43});
  canvas_mouse(c, QEvent::MouseButtonPress, 60, 20, Qt::LeftButton);
  canvas_mouse(c, QEvent::MouseButtonRelease, 60, 20);
  canvas_mouse(c, QEvent::MouseMove, 20, 8);
  settle(300);
  ok &= save(editor, out, "editor_floating_copy.png");
  canvas_mouse(c, QEvent::MouseButtonPress, 0, 0, Qt::RightButton);

  editor->tool_button(tramelo::image_processor::ToolKind::ArrayCopy)->click();
  // Both ends count, so the cell is 16 x 16 pixels: 22 to 37 across and 24 to 39 down. The last
  // move below is 48 right and 32 down from the press at (25, 27), which is three cell widths and
  // two cell heights.
  canvas_drag(c, {22, 24}, {37, 39});
  canvas_mouse(c, QEvent::MouseButtonPress, 25, 27, Qt::LeftButton);
  canvas_mouse(c, QEvent::MouseButtonRelease, 25, 27);
  canvas_mouse(c, QEvent::MouseMove, 73, 59);  // 3 x 2 copies
  settle(300);
  ok &= save(editor, out, "editor_array_preview.png");

  // Pixel text at 24 px, bold and italic, on a plain strip: one placed, one
  // following the mouse.
  QImage strip(150, 64, QImage::Format_RGB888);
  // A new QImage holds undefined pixels until it is filled.
  strip.fill(QColor(240, 236, 228));
  editor->_load_image(strip);
  settle(300);
  editor->canvas()->set_zoom(6);
  editor->_pick_color(1);
  // Calls the tool's handler directly, so no modal dialog opens and stops the run.
  editor->tool_as<tramelo::image_processor::TextTool>(tramelo::image_processor::ToolKind::Text)
      .dialog_ok("花样编织", "WenQuanYi Micro Hei", 3, 24);
  canvas_mouse(c, QEvent::MouseMove, 4, 28);
  canvas_mouse(c, QEvent::MouseButtonPress, 4, 28, Qt::LeftButton);
  canvas_mouse(c, QEvent::MouseButtonRelease, 4, 28);
  canvas_mouse(c, QEvent::MouseMove, 40, 60);
  settle(300);
  ok &= save(editor, out, "editor_pixel_text.png");

  // A family this machine lacks: the hint names the font that stood in.
  editor->tool_as<tramelo::image_processor::TextTool>(tramelo::image_processor::ToolKind::Text)
      .dialog_ok("花样", "宋体", 0, 24);
  // The shot shows the hint just where the family is not installed. On a machine that has it the
  // file is still written and counts as a success, because save checks the writing and not the
  // content.
  canvas_mouse(c, QEvent::MouseMove, 60, 40);
  settle(300);
  ok &= save(editor, out, "editor_text_fallback.png");

  // An unsaved picture about to be replaced: the question as the user sees
  // it, answered 取消.
  bool asked = false;
  // Has to be set before confirm_close, which does not return while its question is open. The
  // timer fires inside the question's own event loop, takes the shot and then answers it.
  QTimer::singleShot(500, editor, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    asked = save(box, out, "editor_unsaved_question.png");
    // The button is found by its exact caption. If that text changes in the editor, nothing is
    // clicked and the run stays waiting in the question.
    for (auto* b : box->findChildren<QAbstractButton*>())
      if (b->text() == "取消") b->click();
  });
  // Passes if the cancel was reported as false and the question was really shot. The order of the
  // operands matters: asked is set while confirm_close runs, so it must be read afterwards.
  ok &= !editor->confirm_close() && asked;

  // A 300 x 200 array of 2 x 2 copies at the fitted zoom: one framed area.
  QImage field(600, 400, QImage::Format_RGB888);
  field.fill(QColor(250, 250, 250));
  editor->_load_image(field);
  settle(300);
  editor->_fit();
  editor->tool_button(tramelo::image_processor::ToolKind::ArrayCopy)->click();
  // A 2 x 2 cell on a 600 x 400 picture gives 300 columns and 200 rows. The move to (598, 398)
  // below ends in the last cell, which covers pixels 598 to 599 and 398 to 399.
  canvas_drag(c, {0, 0}, {1, 1});
  canvas_mouse(c, QEvent::MouseButtonPress, 0, 0, Qt::LeftButton);
  canvas_mouse(c, QEvent::MouseButtonRelease, 0, 0);
  canvas_mouse(c, QEvent::MouseMove, 598, 398);
  settle(300);
  ok &= save(editor, out, "editor_array_fit.png");
  return ok;
}

}  // namespace

// Exits with 2 when the folder argument is missing, 1 when a shot or check failed and 0 otherwise.
// One window serves the whole run, so each step starts from the state the step before it left.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tramelo-screenshot OUT_DIR\n");
    return 2;
  }
  // Command line bytes are in the system's encoding, so this keeps folder names outside ASCII
  // intact.
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  tramelo::platform::init_default_platform();
  // Qt reads the scaling attribute when the application object is built, so it must be set before
  // app.
  QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
  TrameloApplication app(argc, argv);
  setup_application(app);

  bool ok = true;
  MainWindow window;
  if (QScreen* s = QGuiApplication::primaryScreen())
    window.setGeometry(MainWindow::centered_geometry(s->availableGeometry()));
  window.show();
  settle(600);
  ok &= save(&window, out, "main_expanded.png");

  window.sidebar()->toggle_button()->click();
  settle(500);
  ok &= save(&window, out, "main_collapsed.png");
  // Clicks the toggle a second time, so the later shots have the sidebar as it was at the start.
  window.sidebar()->toggle_button()->click();
  settle(500);

  window._on_nav_selected("library");
  settle(600);
  ok &= save(&window, out, "main_toast.png");

  ok &= save(window.floating_button(), out, "floating_button.png");
  QMenu* menu = window.floating_button()->menu();
  // popup returns at once, where exec would hold the run until someone closed the menu. It is
  // hidden after the shot because an open popup takes the mouse and keyboard input.
  menu->popup(QPoint(100, 100));
  settle(300);
  ok &= save(menu, out, "floating_menu.png");
  menu->hide();

  for (const char* page : {"dashboard", "settings"}) {
    window.switch_page(page);
    settle(400);
    ok &= save(&window, out, QString(page) + ".png");
  }
  // Every page at the default and at the smallest window size.
  for (const QSize size : {QSize(MainWindow::WIDTH, MainWindow::HEIGHT),
                           QSize(MainWindow::MIN_WIDTH, MainWindow::MIN_HEIGHT)}) {
    window.resize(size);
    for (const char* page : {"workbench", "viewer", "cloudsync", "dashboard", "settings"}) {
      window.switch_page(page);
      settle(300);
      // The requested size is part of the name, so the two rounds over the same five pages do not
      // overwrite each other.
      ok &= save(&window, out, QString("%1_%2x%3.png").arg(page).arg(size.width()).arg(size.height()));
    }
  }
  // Leaves the minimum size of the last round, so the following shots do not inherit it.
  if (QScreen* s = QGuiApplication::primaryScreen())
    window.setGeometry(MainWindow::centered_geometry(s->availableGeometry()));
  {
    // Made-up update data, so the dialog can be shown without asking a server. The size is in
    // bytes: 48 * 1048576 = 50331648, or 48 MiB.
    tramelo::core::UpdateInfo info;
    info.has_update = true;
    info.version = "2026.10.01.1";
    info.size = 48 * 1048576;
    info.notes = "• 新增数据看板\n• 修复若干问题";
    UpdateDialog dialog(&window, info, false);
    dialog.show();
    settle(300);
    ok &= save(&dialog, out, "update_dialog.png");
  }
#ifdef TRAMELO_SCREENSHOT_DEMO
  ok &= viewer_shots(window, out);
#endif

  QWidget* gallery = widget_gallery();
  gallery->show();
  settle(300);
  ok &= save(gallery, out, "widgets.png");
  delete gallery;

  // The image editor with a small motif: fitted, then zoomed in with the grid.
  QImage motif(96, 64, QImage::Format_RGB888);
  motif.fill(QColor(240, 236, 228));
  {
    // The inner block ends the painter before the picture is handed to the editor; an image should
    // not be passed on while a painter is still active on it.
    QPainter p(&motif);
    // Stripes 3 pixels high start at every eighth row: 0 to 2, 8 to 10, and so on up to 56 to 58.
    for (int y = 0; y < 64; y += 8) p.fillRect(0, y, 96, 3, QColor(0, 95, 63));
    p.setBrush(QColor(223, 0, 0));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(30, 32), 16, 16);
    p.setBrush(QColor(0, 0, 223));
    p.drawRect(56, 18, 26, 26);
    p.setPen(QColor(0, 0, 0));
    p.drawLine(0, 63, 95, 0);
  }
  window.open_image_processor(motif);
  auto* editor = qobject_cast<tramelo::image_processor::ImageProcessor*>(window.image_editor());
  settle(600);
  ok &= save(editor, out, "editor_fit.png");
  editor->canvas()->set_zoom(12);
  // A scroll bar limits the value to its current range, which grows with the canvas, so the zoom
  // is set first.
  editor->scroll()->horizontalScrollBar()->setValue(200);
  editor->scroll()->verticalScrollBar()->setValue(150);
  editor->_pick_color(10);
  editor->_show_pixel(30, 32);
  settle(300);
  ok &= save(editor, out, "editor_zoom_grid.png");
  // Comes last because it draws on the motif and then loads other pictures in its place.
  ok &= shoot_editor_tools(editor, out);
  return ok ? 0 : 1;
}
