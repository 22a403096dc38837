// Keyboard, the Esc cascade, closing, and drag and drop.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>

#include "image_processor/image_processor.h"
#include "image_processor/proc_canvas.h"
#include "imaging/picture_files.h"

namespace tramelo::image_processor {

// Tells handle_key to leave a key alone when the focus is in a widget of this window that uses
// keys itself: text fields, spin boxes, combo boxes, sliders. Without it, typing 12 in a size box
// would also pick a colour number. The abstract bases cover derived classes too, so QDoubleSpinBox
// and QScrollBar count as well. Focus in another window, or no focus at all, does not block.
bool ImageProcessor::keys_blocked_by_focus() const {
  QWidget* f = QApplication::focusWidget();
  if (!f || f->window() != this) return false;
  return qobject_cast<QLineEdit*>(f) || qobject_cast<QTextEdit*>(f) ||
         qobject_cast<QPlainTextEdit*>(f) || qobject_cast<QAbstractSpinBox*>(f) ||
         qobject_cast<QComboBox*>(f) || qobject_cast<QAbstractSlider*>(f);
}

// Sees events of the watched objects before they do. Returning true ends delivery; returning
// false, as handle_key does for a key it has no use for, lets the focused widget have it.
bool ImageProcessor::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  const bool ours = widget && widget->window() == this;
  // A dialog is a window of its own even when this editor is its parent, so its keys fail the
  // window test. The modal check keeps shortcuts quiet while a prompt or tool dialog is up.
  if (ours && event->type() == QEvent::KeyPress && isVisible() && !QApplication::activeModalWidget())
    return handle_key(static_cast<QKeyEvent*>(event));
  // The canvas and the viewport lie on top of this widget, so drags over them are routed here to
  // get the same answer as drags over the rest of the window.
  if ((watched == canvas_ || watched == scroll_->viewport()) &&
      (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
       event->type() == QEvent::Drop))
    return handle_drag(event);
  return QWidget::eventFilter(watched, event);
}

// Returns true when the key was used, which stops it from going further. The order of the tests
// matters: zoom comes before the Ctrl block, whose default case would otherwise turn Ctrl+= away.
bool ImageProcessor::handle_key(QKeyEvent* event) {
  if (keys_blocked_by_focus()) return false;
  // Keeping just these four drops the keypad flag, so digits and arrows from the keypad count as
  // unmodified.
  const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier |
                                          Qt::MetaModifier);
  const int key = event->key();
  // Zoom beside the wheel and the buttons: Ctrl+= / Ctrl+-, + / -, and the
  // keypad's (a main-keyboard + is Shift+=), one ladder step about the
  // middle of the view.
  const bool zoom_in = key == Qt::Key_Plus || key == Qt::Key_Equal;
  const bool zoom_out = key == Qt::Key_Minus || key == Qt::Key_Underscore;
  if ((zoom_in || zoom_out) && !(mods & (Qt::AltModifier | Qt::MetaModifier))) {
    // Subtracting the canvas position turns a viewport point into a canvas point. With an 800×600
    // viewport, whose centre is (399, 299), and the canvas scrolled to (-200, -100), the result is
    // (599, 399).
    const QPoint middle = scroll_->viewport()->rect().center() - canvas_->pos();
    // 120 is the angle Qt reports for one notch of a common mouse wheel, so a key press goes
    // through the same path as a notch.
    canvas_->zoom_at(zoom_in ? 120 : -120, middle);
    return true;
  }
  // An exact match: Ctrl+Shift+Z does not enter here and ends up unhandled at the later test for
  // leftover modifiers.
  if (mods == Qt::ControlModifier) {
    switch (key) {
      case Qt::Key_Z: _do_undo(); return true;
      case Qt::Key_Y: _do_redo(); return true;
      case Qt::Key_C: _copy_clipboard(); return true;
      case Qt::Key_V: _paste_clipboard(); return true;
      case Qt::Key_A: _select_all(); return true;
      default: return false;
    }
  }
  if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
    if (mods & ~Qt::ShiftModifier) return false;
    // Shift makes the step longer, 80 instead of 30. The scroll bar holds the new value within its
    // own range, so no edge test is needed.
    const int step = (mods & Qt::ShiftModifier) ? 80 : 30;
    QScrollBar* bar = (key == Qt::Key_Left || key == Qt::Key_Right) ? scroll_->horizontalScrollBar()
                                                                    : scroll_->verticalScrollBar();
    bar->setValue(bar->value() + ((key == Qt::Key_Left || key == Qt::Key_Up) ? -step : step));
    return true;
  }
  if (key == Qt::Key_Escape && !mods) {
    _escape();
    return true;
  }
  if (key == Qt::Key_BracketLeft || key == Qt::Key_BracketRight) {
    _thickness(key == Qt::Key_BracketLeft ? -1 : 1);
    return true;
  }
  // From here on plain keys are meant. Shift counts as a modifier too, so Shift+P is not a
  // shortcut.
  if (mods) return false;
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    _type_digit(key - Qt::Key_0);
    return true;
  }
  // Upper-casing makes the letters work with Caps Lock on or off. Keys that yield no text, such as
  // function keys, leave on the size test.
  const QString text = event->text().toUpper();
  if (text.size() != 1) return false;
  const QChar letter = text.at(0);
  if (letter == 'P') {
    _start_pick_color();
    return true;
  }
  // The toolbar's tool tips name these two letters.
  if (letter == 'O') {
    _open();
    return true;
  }
  if (letter == 'S') {
    _save();
    return true;
  }
  const auto button = button_of_letter_.find(letter);
  if (button == button_of_letter_.end()) return false;
  // As a click on the button: a greyed-out tool does nothing.
  if (button->second->isEnabled()) button->second->click();
  // The key counts as used even when the button was disabled, so it does not travel on to the
  // focused widget.
  return true;
}

// Moves the line width in line mode and the brush size in any other mode. The hint reads the box
// again after setValue, so at the upper limit a further ] still reports 50. A change of the brush
// box also redraws the brush cursor, through the connection made in _init_tools.
void ImageProcessor::_thickness(int delta) {
  const bool line = mode_ == ToolKind::Line;
  QSpinBox* box = line ? line_box_ : brush_box_;
  box->setValue(box->value() + delta);  // the box clamps to 1..50
  _set_hint(QString("%1：%2").arg(line ? "直线粗细" : "画笔粗细").arg(box->value()));
}

// Undoes one layer per press, innermost first: the eyedropper, a half-typed colour number, the
// current tool, the selection, and last the window itself. Each branch returns, so one press does
// not fall through two layers. With a tool current, the selection and hide steps are not reached
// from here.
void ImageProcessor::_escape() {
  if (eyedropper_) {
    leave_eyedropper();
    return;
  }
  if (number_timer_.isActive()) {
    number_timer_.stop();
    typed_number_.clear();
    _set_hint("已取消色号输入");
    return;
  }
  if (Tool* tool = current_tool()) {
    if (!tool->escape()) _set_hint("工具保持选中；再按同一快捷键或点按钮可退出");
    return;
  }
  if (document_.selection()) {
    document_.clear_selection();
    _set_hint("已取消选框");
    return;
  }
  hide();
}

// Ignoring the event makes Qt drop the close request, so the widget and its picture, history and
// tool stay alive; hiding is then done by hand.
void ImageProcessor::closeEvent(QCloseEvent* event) {
  // Closing only hides: the next showing finds everything as it was.
  event->ignore();
  hide();
}

// Returns the first local file whose extension is accepted, in the order of the drop, and an empty
// string when there is none. Just the name is looked at, so a file that passes may still fail to
// open. Given a web link, a text file and two pictures, it yields the first picture.
QString ImageProcessor::_first_picture(const QList<QUrl>& urls) {
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (imaging::has_picture_extension(path.toStdString())) return path;
  }
  return {};
}

// Serves enter, move and drop alike; the cast holds because Qt derives the enter and move events
// from QDropEvent. Enter and move only answer whether the drop would be taken, and the file is
// opened on the drop itself. It returns true for a refusal as well, so the event filter keeps the
// canvas from giving an answer of its own.
bool ImageProcessor::handle_drag(QEvent* event) {
  auto* drop = static_cast<QDropEvent*>(event);
  const QMimeData* mime = drop->mimeData();
  const QString path = mime && mime->hasUrls() ? _first_picture(mime->urls()) : QString();
  if (path.isEmpty()) {
    drop->ignore();
    return true;
  }
  drop->acceptProposedAction();
  if (event->type() == QEvent::Drop) _open_path(path);
  return true;
}

// These three receive drags over the parts of the window that the event filter does not cover. The
// result is dropped because the accept state already sits in the event.
void ImageProcessor::dragEnterEvent(QDragEnterEvent* event) { handle_drag(event); }
void ImageProcessor::dragMoveEvent(QDragMoveEvent* event) { handle_drag(event); }
void ImageProcessor::dropEvent(QDropEvent* event) { handle_drag(event); }

}  // namespace tramelo::image_processor
