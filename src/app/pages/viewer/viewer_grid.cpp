// The viewer's grid: the card texts, filling the item view from the filtered
// list, selection and scrolling a card into view.
#include <QLabel>
#include <QMenu>
#include <algorithm>
#include <cmath>

#include "app/pages/viewer/pattern_grid.h"
#include "app/pages/viewer/pds_context_menu.h"
#include "app/pages/viewer/viewer_page.h"
#include "app/shell/main_window.h"

namespace tramelo::app {

namespace {

struct CardGeometry {
  int preview_height;
  int name_limit;  // code points
};

// Any count other than 2 or 6 takes the default, so 4 columns get a 150 px preview and names of at
// most 16 code points.
CardGeometry card_geometry(int columns) {
  switch (columns) {
    case 2: return {260, 40};
    case 6: return {90, 10};
    default: return {150, 16};
  }
}

const char* EMPTY_TEXT = "暂无花型\n\n把文件夹拖进本页\n或从「花型库」点一张跳转过来";

}  // namespace

// The unit is chosen before rounding: 1048575 bytes are still below the MB limit and give
// "1024KB". 1536 bytes (1.5) and 2560 bytes (2.5) both give "2KB".
QString pattern_size_text(quint64 size) {
  if (size >= 1048576) return QString::number(size / 1024.0 / 1024.0, 'f', 1) + "MB";
  // nearbyint in the default rounding mode takes exact halves to even.
  if (size >= 1024) return QString::number(static_cast<qint64>(std::nearbyint(size / 1024.0))) + "KB";
  return QString::number(size) + "B";
}

// Counting UCS-4 points keeps a surrogate pair from being cut in half. With limit 10, an 11-point
// name becomes 8 points plus "..", again 10 long.
QString shorten_pattern_name(const QString& name, int limit) {
  const QVector<uint> points = name.toUcs4();
  if (points.size() <= limit) return name;
  return QString::fromUcs4(points.constData(), std::max(0, limit - 2)) + "..";
}

// The model was built on a pointer to filtered_, so callers change that list first and then call
// this to reset the model.
void ViewerPage::_rebuild_grid() {
  const CardGeometry geo = card_geometry(columns_);
  model_->set_name_limit(geo.name_limit);
  model_->reset();
  delegate_->selected = selected_;
  view_->set_columns(columns_, geo.preview_height);
  view_->empty_label()->setText(EMPTY_TEXT);
  view_->update_empty_label();
}

int ViewerPage::card_count() const { return model_->rowCount(); }

void ViewerPage::select_card(int index) {
  selected_ = index;
  _mark_cards();
}

void ViewerPage::_mark_cards() {
  delegate_->selected = selected_;
  view_->viewport()->update();
}

// A card moves only if its top or bottom edge lies outside the viewport less 20 px at each end: a
// card starting at y = 10 is scrolled, one at y = 20 that ends inside is not.
void ViewerPage::_scroll_to(int index) {
  if (index < 0 || index >= model_->rowCount()) return;
  const QRect card = view_->card_rect(index);
  const QRect room = view_->viewport()->rect().adjusted(0, SCROLL_MARGIN, 0, -SCROLL_MARGIN);
  if (room.contains(card.topLeft()) && room.contains(card.bottomLeft())) return;
  view_->scrollTo(model_->index(index), QAbstractItemView::EnsureVisible);
}

// popup() returns at once, so the path is taken out of filtered_ beforehand; the list may be
// replaced while the menu is open.
void ViewerPage::_show_card_menu(int index, const QPoint& global_pos) {
  if (index < 0 || index >= static_cast<int>(filtered_.size())) return;
  select_card(index);
  const QString path = QString::fromStdString(filtered_[static_cast<std::size_t>(index)].path);
  QMenu* menu = build_pds_context_menu(this, path, [this](const QString& p) {
    copy_pds_path(p);
    _toast("已复制路径");
  });
  menu->popup(global_pos);
}

QStringList ViewerPage::card_names() const {
  QStringList out;
  for (int r = 0; r < model_->rowCount(); ++r) out << model_->index(r).data().toString();
  return out;
}

QStringList ViewerPage::card_tooltips() const {
  QStringList out;
  for (int r = 0; r < model_->rowCount(); ++r) out << model_->index(r).data(Qt::ToolTipRole).toString();
  return out;
}

QString ViewerPage::empty_text() const {
  return model_->rowCount() == 0 ? view_->empty_label()->text() : QString();
}

}  // namespace tramelo::app
