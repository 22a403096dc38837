// The window's frame and layout.
#include "image_processor/image_processor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "image_processor/ai_panel.h"
#include "image_processor/editor_look.h"
#include "image_processor/editor_widgets.h"
#include "image_processor/palette_bar.h"
#include "image_processor/proc_canvas.h"

namespace tramelo::image_processor {

namespace {

// The button never takes the keyboard focus, so a click leaves the focus where it was, for
// instance in a number box of the settings bar. The colours go in through one multi-argument `arg`
// call, so they must stay in the order %1 to %4. The `:checked` rule shows on a button only after
// the caller makes it checkable, as the toolbar does for the grid switch.
QPushButton* flat_button(const QString& text, const QString& tip, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFlat(true);
  b->setToolTip(tip);
  b->setFocusPolicy(Qt::NoFocus);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QString("QPushButton { font-size: 12px; color: %1; padding: 4px 8px; border: none; "
                           "border-radius: 4px; background: transparent; }"
                           "QPushButton:hover { background: %2; }"
                           "QPushButton:checked { background: #EDE9FE; color: %3; }"
                           "QPushButton:disabled { color: %4; }")
                       .arg(TEXT, SURFACE_MUTED, BRAND, TEXT_LIGHT));
  return b;
}

// A one-pixel-wide filled frame of fixed size, so the row's layout can't stretch it.
QFrame* separator(QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFixedSize(1, 22);
  f->setStyleSheet(QString("background: %1;").arg(BORDER));
  return f;
}

}  // namespace

// The order of the calls matters. The tools are made first, `build_ui` then creates the option
// widgets, and `wire_tool_options` needs both sides. The document is wired once the widgets that
// show it exist, and the picture comes last so that its load is announced to a finished window.
ImageProcessor::ImageProcessor(const QImage& picture, QWidget* main_window)
    : QWidget(nullptr, Qt::Window), main_window_(main_window) {
  setWindowTitle("图片处理");
  setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setObjectName("ImageProcessor");
  // Closing must not delete the window: the same object, with its picture and history, is shown
  // again later.
  setAttribute(Qt::WA_DeleteOnClose, false);
  resize(1280, 820);
  setMinimumSize(1000, 680);
  setAcceptDrops(true);
  // Digits typed for a colour number collect in `typed_number_`. When the timer runs out after one
  // second the number is forgotten, and `typing_number()` answers true just while the timer runs.
  number_timer_.setSingleShot(true);
  number_timer_.setInterval(1000);
  connect(&number_timer_, &QTimer::timeout, this, [this] { typed_number_.clear(); });
  make_tools();
  build_ui();
  wire_tool_options();
  wire_document();
  // Key bindings are window-wide, ahead of whichever child has the focus.
  qApp->installEventFilter(this);
  if (!picture.isNull()) _load_image(picture);
}


// Stacks the bars, the body and the palette from top to bottom; of these rows the body alone has a
// stretch factor, so extra height goes to it. The toolbar is built before `canvas_` exists, so
// nothing in `build_toolbar` may use the canvas while building.
void ImageProcessor::build_ui() {
  setStyleSheet(QString("#ImageProcessor { background: %1; }").arg(SURFACE_MUTED));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(build_toolbar());
  col->addWidget(build_settings_bar());

  // Created without a parent; `col->addLayout` below takes ownership of it.
  auto* body = new QHBoxLayout;
  body->setContentsMargins(8, 8, 8, 8);
  body->setSpacing(8);
  auto* left = new QWidget(this);
  left->setFixedWidth(258);
  auto* left_col = new QVBoxLayout(left);
  left_col->setContentsMargins(0, 0, 0, 0);
  left_col->setSpacing(8);
  left_col->addWidget(build_tool_panel());
  // The AI panel takes the rest of the column.
  ai_panel_ = new AiPanel(this, left);
  left_col->addWidget(ai_panel_, 1);
  body->addWidget(left);

  canvas_ = new ProcCanvas(this);
  scroll_ = new CanvasScroll(this, canvas_);
  // The window filters the canvas and the scroll area's viewport directly, and the constructor
  // later adds it to the application as well. Qt runs application filters first, so `eventFilter`
  // can be called twice for one event on these two widgets unless the first call consumes it.
  canvas_->installEventFilter(this);
  scroll_->viewport()->installEventFilter(this);
  body->addWidget(scroll_, 1);
  col->addLayout(body, 1);

  palette_bar_ = new PaletteBar(this);
  // A click in the palette only asks the document for the colour; the window learns of the new
  // colour through the document's signals.
  connect(palette_bar_, &PaletteBar::picked, this, [this](int i) { _pick_color(i); });
  col->addWidget(palette_bar_);
  col->addWidget(build_status_bar());
  // Puts the widgets in their starting state by hand, because the document's signals are not wired
  // until `build_ui` returns. It must stay after the last bar is built, and `nullopt` means no
  // limited area.
  after_edit(std::nullopt);
}

// Only the buttons whose state is needed later are kept in members; the others live on as children
// of the bar. The handlers capture `this` and read `canvas_` at the click, since it is still null
// while this method runs.
QWidget* ImageProcessor::build_toolbar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("ProcToolbar");
  bar->setFixedHeight(44);
  // Lets the style sheet draw this plain widget's background and border. The rule is tied to the
  // object name, so the border is not repeated on the child buttons and labels.
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(QString("#ProcToolbar { background: %1; border-bottom: 1px solid %2; }")
                         .arg(SURFACE, BORDER));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(4);
  auto* open = flat_button("📂 打开", "打开图片文件 (O)", bar);
  auto* save = flat_button("💾 保存", "保存/导出当前图片 (S)", bar);
  undo_btn_ = flat_button("↩ 撤销", "撤销上一步 (Ctrl+Z)", bar);
  redo_btn_ = flat_button("↪ 恢复", "恢复被撤销的一步 (Ctrl+Y)", bar);
  auto* zoom_in = flat_button("🔍＋", "放大一级", bar);
  auto* zoom_out = flat_button("🔍－", "缩小一级", bar);
  auto* fit = flat_button("⤢ 适应", "缩放至适应窗口", bar);
  auto* actual = flat_button("1:1", "实际像素 (100%)", bar);
  grid_btn_ = flat_button("⊞ 网格", "放大时显示像素网格（开关）", bar);
  grid_btn_->setCheckable(true);
  // Checked before `toggled` is connected below: the handler calls `canvas_->update()`, and
  // `canvas_` is still null here. The state matches the initial `show_grid_`, which is true.
  grid_btn_->setChecked(true);
  connect(open, &QPushButton::clicked, this, &ImageProcessor::_open);
  connect(save, &QPushButton::clicked, this, &ImageProcessor::_save);
  connect(undo_btn_, &QPushButton::clicked, this, &ImageProcessor::_do_undo);
  connect(redo_btn_, &QPushButton::clicked, this, &ImageProcessor::_do_redo);
  connect(zoom_in, &QPushButton::clicked, this,
          [this] { canvas_->set_zoom(_zoom_step(canvas_->zoom(), 1)); });
  connect(zoom_out, &QPushButton::clicked, this,
          [this] { canvas_->set_zoom(_zoom_step(canvas_->zoom(), -1)); });
  connect(fit, &QPushButton::clicked, this, &ImageProcessor::_fit);
  connect(actual, &QPushButton::clicked, this, [this] { canvas_->set_zoom(1.0); });
  connect(grid_btn_, &QPushButton::toggled, this, [this](bool on) {
    show_grid_ = on;
    canvas_->update();
  });
  row->addWidget(open);
  row->addWidget(save);
  row->addWidget(separator(bar));
  row->addWidget(undo_btn_);
  row->addWidget(redo_btn_);
  row->addWidget(separator(bar));
  for (auto* b : {zoom_in, zoom_out, fit, actual, grid_btn_}) row->addWidget(b);
  // The stretch takes the free width and so pushes the hint to the right end of the bar.
  row->addStretch(1);
  hint_ = new QLabel(bar);
  hint_->setStyleSheet(QString("font-size: 12px; font-weight: bold; color: %1;").arg(BRAND));
  row->addWidget(hint_);
  return bar;
}

// One stacked page per tool with options, beside the name of the tool. The boxes and labels are
// created on `bar`, and adding them to a page's layout moves them onto that page, so they show and
// hide with it.
QWidget* ImageProcessor::build_settings_bar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("ProcSettingsBar");
  bar->setFixedHeight(38);
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(QString("#ProcSettingsBar { background: %1; border-bottom: 1px solid %2; }")
                         .arg(SURFACE_MUTED, BORDER));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(10);
  tool_name_ = new QLabel(bar);
  tool_name_->setMinimumWidth(56);
  tool_name_->setStyleSheet(QString("font-size: 12px; font-weight: bold; color: %1;").arg(BRAND));
  row->addWidget(tool_name_);
  pages_ = new QStackedWidget(bar);
  row->addWidget(pages_, 1);

  // Adds an empty page and returns its row layout for the caller to fill. The page's index goes
  // into `page_of_tool_`; a tool without a page has no entry there, so a lookup must allow for
  // that.
  auto page = [this, bar](std::optional<ToolKind> tool) {
    auto* w = new QWidget(bar);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    const int index = pages_->addWidget(w);
    if (tool) page_of_tool_[*tool] = index;
    return h;
  };
  // Added first, so it has index 0 and is the page the stack shows at the start. It belongs to no
  // tool and stays blank.
  auto* idle = page(std::nullopt);
  idle->addStretch(1);

  auto* brush = page(ToolKind::Brush);
  brush_box_ = number_box(1, 50, 3, bar);
  brush->addWidget(text_label("画笔粗细", bar));
  brush->addWidget(brush_box_);
  brush->addWidget(text_label("（像素）", bar));
  brush->addStretch(1);

  auto* line = page(ToolKind::Line);
  line_box_ = number_box(1, 50, 1, bar);
  line->addWidget(text_label("直线粗细", bar));
  line->addWidget(line_box_);
  line->addWidget(text_label("（像素）", bar));
  line->addStretch(1);

  auto* fill = page(ToolKind::Fill);
  fill->addWidget(text_label("容差", bar));
  fill_tol_box_ = number_box(0, 64, 8, bar);
  fill->addWidget(fill_tol_box_);
  fill->addWidget(text_label("(0=只填完全相同颜色)", bar));
  fill->addWidget(text_label("范围", bar));
  fill_scope_ = new QComboBox(bar);
  // Items follow the order of `FILL_SCOPES`, so index i in the box is scope i in that list.
  for (FillScope scope : FILL_SCOPES) fill_scope_->addItem(fill_scope_text(scope));
  fill->addWidget(fill_scope_);
  fill_continuous_ = new QCheckBox("填充连续（相同颜色一起换色）", bar);
  fill->addWidget(fill_continuous_);
  fill->addStretch(1);

  auto* select = page(ToolKind::Select);
  select->addWidget(text_label("在画布上按住左键拖拽出选区；Esc / 右键取消选框", bar));
  select->addStretch(1);
  auto* text = page(ToolKind::Text);
  text->addWidget(text_label("对话框确定后，像素文字跟随鼠标移动；单击放置，可连续放置，右键/Esc 取消", bar));
  text->addStretch(1);
  return bar;
}

// Builds the buttons from `TOOL_PANEL`, in its order, and files each one under its tool or
// operation for later lookup.
QWidget* ImageProcessor::build_tool_panel() {
  auto* panel = new QFrame(this);
  panel->setObjectName("ProcToolPanel");
  // The grid keeps its height; the AI panel below takes what is left.
  panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  panel->setStyleSheet(QString("#ProcToolPanel { background: %1; border: 1px solid %2; border-radius: 6px; }")
                           .arg(SURFACE, BORDER));
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(8, 8, 8, 8);
  col->setSpacing(6);
  auto* caption = new QLabel("工具", panel);
  caption->setStyleSheet(QString("font-size: 12px; font-weight: bold; color: %1;").arg(TEXT_MUTED));
  col->addWidget(caption);
  auto* grid = new QGridLayout;
  grid->setSpacing(4);
  int i = 0;
  for (const PanelEntry& entry : TOOL_PANEL) {
    // An entry must hold a tool or an operation: without a tool, `operation` is dereferenced
    // unchecked.
    QString text = entry.tool ? tool_text(*entry.tool) : operation_text(*entry.operation);
    if (entry.letter) text += QString("  ") + QChar(entry.letter);
    auto* b = new QPushButton(text, panel);
    b->setFixedHeight(26);
    b->setMinimumWidth(96);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QString("QPushButton { font-size: 12px; color: %1; background: %2; border: 1px solid %3; "
                             "border-radius: 4px; }"
                             "QPushButton:hover { border-color: %4; }"
                             "QPushButton:checked { background: %4; color: white; border-color: %4; }"
                             "QPushButton:disabled { color: %5; }")
                         .arg(TEXT, SURFACE_MUTED, BORDER, BRAND, TEXT_LIGHT));
    // A letter maps to one button, so if two entries shared a letter the later one would replace
    // the earlier.
    if (entry.letter) button_of_letter_[QChar(entry.letter)] = b;
    if (entry.tool) {
      const ToolKind kind = *entry.tool;
      tool_buttons_[kind] = b;
      b->setCheckable(true);
      // Qt flips a checkable button before it emits `clicked`. Clicking an inactive tool would
      // thus light it at once, even if the tool then can't start, so the handler first puts the
      // check mark back to match `active_tool_`.
      connect(b, &QPushButton::clicked, this, [this, b, kind] {
        // The highlight follows the activation rules, not the click.
        b->setChecked(active_tool_ == kind);
        _toggle_tool(kind);
      });
    } else {
      const Operation operation = *entry.operation;
      operation_buttons_[operation] = b;
      connect(b, &QPushButton::clicked, this, [this, operation] { run(operation); });
    }
    // Two buttons to a row, filled from left to right: the sixth entry has i = 5 and lands in row
    // 2, column 1, counted from 0.
    grid->addWidget(b, i / 2, i % 2);
    ++i;
  }
  // Equal stretch keeps both columns the same width, whatever the length of the button texts.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  col->addLayout(grid);
  return panel;
}

QWidget* ImageProcessor::build_status_bar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("ProcStatusBar");
  bar->setFixedHeight(26);
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(QString("#ProcStatusBar { background: %1; border-top: 1px solid %2; }")
                         .arg(SURFACE, BORDER));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(18);
  // The reference to the pointer is needed: it stores each new label in `status_`, which otherwise
  // would stay null.
  for (auto*& label : status_) {
    label = new QLabel(bar);
    label->setStyleSheet(QString("font-size: 11px; color: %1;").arg(TEXT_MUTED));
    row->addWidget(label);
  }
  row->addStretch(1);
  // The fifth label is the zoom, shown as 100% until an update replaces it.
  status_[4]->setText("缩放比例: 100%");
  return bar;
}

}  // namespace tramelo::image_processor
