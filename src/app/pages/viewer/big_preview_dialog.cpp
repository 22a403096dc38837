/*
 * Shows one pattern image at a time from a list and steps through it with the arrow keys. Stepping
 * moves index_, clears the canvas and starts a task that extracts the image of the new item; its
 * result comes back through a handler that carries the item's path. Results are compared with the
 * current item first, so a late one never replaces the picture the user has moved on to. The
 * dialog deletes itself on close, which is why the handlers hold guarded pointers.
 */
#include "app/pages/viewer/big_preview_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/look/palette.h"
#include "app/look/widgets.h"
#include "app/pages/viewer/pattern_canvas.h"
#include "app/pages/viewer/pds_context_menu.h"
#include "app/shell/main_window.h"
#include "imaging/pattern_scan.h"
#include "imaging/qt_text.h"

namespace tramelo::app {

namespace {
constexpr double BUTTON_STEP = 1.2;
const QString LOADING_HINT = "正在提取图片…";
}  // namespace

BigPreviewDialog::BigPreviewDialog(MainWindow* main_window, std::vector<core::PatternItem> items,
                                   int index, QWidget* parent)
    : QDialog(parent), window_(main_window), items_(std::move(items)) {
  // Closing frees the dialog, so callers must create it with new and must not keep a plain pointer
  // past that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setWindowTitle("大图预览");
  resize(1000, 700);
  setMinimumSize(500, 400);
  // Brings an index outside the list to its nearest end: 9 of 5 items becomes 4. An empty list
  // keeps 0, and the other methods check for that case.
  index_ = items_.empty() ? 0 : std::clamp(index, 0, static_cast<int>(items_.size()) - 1);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(8, 8, 8, 8);
  v->setSpacing(6);

  auto* tools = new QHBoxLayout;
  info_ = new QLabel(this);
  info_->setStyleSheet(QString("font-size: 12px; color: %1; font-weight: 500;").arg(TEXT_MUTED));
  tools->addWidget(info_);
  tools->addStretch();
  // Created ahead of the buttons because their actions use canvas_; it joins the layout further
  // down.
  canvas_ = new PatternCanvas(this);
  // Zooming out multiplies by the inverse of the zoom-in step, so one click each way returns to
  // the starting zoom unless the canvas limits it.
  const std::pair<const char*, std::function<void()>> actions[] = {
      {"－", [this] { canvas_->set_zoom(canvas_->zoom() * (1.0 / BUTTON_STEP)); }},
      {"＋", [this] { canvas_->set_zoom(canvas_->zoom() * BUTTON_STEP); }},
      {"⤢ 适配", [this] { canvas_->fit_zoom(canvas_->width(), canvas_->height()); }},
      {"1:1", [this] { canvas_->set_zoom(1.0); }},
  };
  for (const auto& [text, action] : actions) {
    QPushButton* b = ghost_btn(text, 26, 0, this);
    // The arrow keys belong to the dialog's stepping, not to button focus.
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, action);
    tools->addWidget(b);
  }
  v->addLayout(tools);

  auto* frame = new QWidget(this);
  frame->setObjectName("FileTable");
  frame->setAttribute(Qt::WA_StyledBackground, true);
  auto* fl = new QVBoxLayout(frame);
  fl->setContentsMargins(1, 1, 1, 1);
  fl->addWidget(canvas_);
  v->addWidget(frame, 1);

  auto* keys = new QLabel("Esc 关闭 · ←/→ 切换 · 滚轮缩放 · 拖拽平移", this);
  keys->setAlignment(Qt::AlignCenter);
  keys->setStyleSheet(QString("font-size: 11px; color: %1;").arg(TEXT_LIGHT));
  v->addWidget(keys);

  canvas_->setHint(LOADING_HINT);
  connect(canvas_, &PatternCanvas::context_menu_requested, this, &BigPreviewDialog::_show_menu);
  if (!items_.empty()) _show_current();
}

QString BigPreviewDialog::info_text() const { return info_->text(); }

void BigPreviewDialog::step(int delta) {
  if (items_.empty()) return;
  const int n = static_cast<int>(items_.size());
  // Wraps around at both ends. The remainder of a negative number is negative in C++, so n is
  // added: from 0 with delta -1 and 5 items, (-1 + 5) % 5 gives 4.
  index_ = ((index_ + delta) % n + n) % n;
  _show_current();
  // Sent after index_ and the display have changed, so a receiver sees the new state.
  emit stepped(index_);
}

void BigPreviewDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Left) {
    step(-1);
  } else if (event->key() == Qt::Key_Right) {
    step(+1);
  } else {
    // The base class handles the rest, including Esc, which closes the dialog.
    QDialog::keyPressEvent(event);
  }
}

// Requires a non-empty list; the constructor and step both check before calling.
void BigPreviewDialog::_show_current() {
  const auto& item = items_[static_cast<std::size_t>(index_)];
  const QString name = qs(item.name);
  const int i = index_ + 1, n = static_cast<int>(items_.size());
  setWindowTitle(QString("大图预览 (%1/%2) - %3").arg(i).arg(n).arg(name));
  info_->setText(QString("📐 %1 · %2/%3").arg(name).arg(i).arg(n));
  // The old picture goes before loading starts, so it is never shown under the new name.
  canvas_->setPixmap(QPixmap());
  canvas_->setHint(LOADING_HINT);
  // Without a main window there is nothing to run the task, and the loading hint stays.
  if (!window_) return;

  // A copy, because index_ may have moved by the time the task ends. The work lambda captures this
  // path alone and never touches the dialog.
  const std::string path = item.path;
  // Becomes null when the dialog is deleted, so a result arriving after closing is dropped.
  QPointer<BigPreviewDialog> self(this);
  TaskHandlers<QByteArray> h;
  h.on_done = [self, path](const QByteArray& png) {
    if (self) self->_on_loaded(path, png);
  };
  h.on_fail = [self, path](const QString& error) {
    if (self) self->_on_load_failed(path, error);
  };
  // A refused start (the slot could not be freed) toasts and leaves the
  // loading hint until the user steps again.
  window_->_start_task(
      [path](TaskThread&) { return imaging::extract_pds_image_png(path); },
      std::move(h), {}, /*allow_cancel_current=*/true);
}

// Compares paths rather than indices. If the same file is listed twice, a result for one entry
// also fits the other, as both show the same image. An empty list gives false.
bool BigPreviewDialog::_is_current(const std::string& path) const {
  return index_ >= 0 && index_ < static_cast<int>(items_.size()) &&
         items_[static_cast<std::size_t>(index_)].path == path;
}

void BigPreviewDialog::_on_loaded(const std::string& path, const QByteArray& png) {
  if (!_is_current(path)) return;  // the user has stepped on
  // An empty result counts as a file without an embedded picture, unlike data that fails to decode
  // below.
  if (png.isEmpty()) {
    canvas_->setHint(QString("该 PDS 无内嵌预览图"));
    return;
  }
  QPixmap pixmap;
  if (!pixmap.loadFromData(png, "PNG")) {
    canvas_->setHint(QString("图片解码失败"));
    return;
  }
  canvas_->setPixmap(pixmap);
  canvas_->setHint(std::nullopt);
  // Fitting comes after the pixmap is set, since the zoom depends on the size of the new image.
  canvas_->fit_zoom(canvas_->width(), canvas_->height());
}

void BigPreviewDialog::_on_load_failed(const std::string& path, const QString& error) {
  if (!_is_current(path)) return;
  // Cuts the message to 40 characters so that the hint stays short.
  canvas_->setHint(QString("提取失败: %1").arg(error.left(40)));
}

void BigPreviewDialog::_show_menu(const QPoint& global_pos) {
  // With an empty list this check fails and no menu opens, which guards the item access below.
  if (!_is_current(items_.empty() ? std::string() : items_[static_cast<std::size_t>(index_)].path))
    return;
  const QString path = qs(items_[static_cast<std::size_t>(index_)].path);
  // Guarded separately from the dialog, as the copy action needs only the main window for its
  // toast.
  QPointer<MainWindow> window(window_);
  QMenu* menu = build_pds_context_menu(this, path, [window](const QString& p) {
    copy_pds_path(p);
    if (window) window->toast("已复制路径");
  });
  // popup returns at once, so the menu has to outlive this function and is therefore a heap
  // object.
  menu->popup(global_pos);
}

}  // namespace tramelo::app
