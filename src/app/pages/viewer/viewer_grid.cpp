// The viewer's grid of cards: building it from the filtered list, the card
// texts, selection and scrolling a card into view.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "app/look/palette.h"
#include "app/pages/viewer/pattern_canvas.h"
#include "app/pages/viewer/pds_context_menu.h"
#include "app/pages/viewer/viewer_page.h"
#include "app/shell/main_window.h"

namespace tramelo::app {

namespace {

struct CardGeometry {
  int preview_height;
  int name_limit;  // code points
};

CardGeometry card_geometry(int columns) {
  switch (columns) {
    case 2: return {260, 40};
    case 6: return {90, 10};
    default: return {150, 16};
  }
}

// A card passes its clicks to the page. Its preview and labels ignore mouse
// events, so presses, releases and context menus over them land here too.
class PatternCard : public QFrame {
 public:
  std::function<void()> on_click, on_double_click;
  std::function<void(const QPoint&)> on_menu;

  using QFrame::QFrame;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && on_click) on_click();
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && on_double_click) on_double_click();
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    if (on_menu) on_menu(e->globalPos());
  }
};

const char* EMPTY_TEXT = "暂无花型\n\n把文件夹拖进本页\n或从「花型库」点一张跳转过来";

}  // namespace

QString pattern_size_text(quint64 size) {
  if (size >= 1048576) return QString::number(size / 1024.0 / 1024.0, 'f', 1) + "MB";
  // nearbyint in the default rounding mode takes exact halves to even.
  if (size >= 1024) return QString::number(static_cast<qint64>(std::nearbyint(size / 1024.0))) + "KB";
  return QString::number(size) + "B";
}

QString shorten_pattern_name(const QString& name, int limit) {
  const QVector<uint> points = name.toUcs4();
  if (points.size() <= limit) return name;
  return QString::fromUcs4(points.constData(), std::max(0, limit - 2)) + "..";
}

void ViewerPage::_rebuild_grid() {
  while (QLayoutItem* item = grid_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  cards_.clear();
  empty_label_ = nullptr;
  // Rows that held cards keep no stretch; only the packing row does.
  for (int r = 0; r < grid_->rowCount(); ++r) grid_->setRowStretch(r, 0);

  if (filtered_.empty()) {
    auto* empty = new QLabel(EMPTY_TEXT, grid_host_);
    empty->setObjectName("ViewerEmpty");
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QString("font-size: 12px; color: %1;").arg(TEXT_LIGHT));
    grid_->addWidget(empty, 0, 0);
    empty_label_ = empty;
    return;
  }
  for (int i = 0; i < static_cast<int>(filtered_.size()); ++i)
    grid_->addWidget(_make_card(i), i / columns_, i % columns_);
  // Equal columns whatever the names' lengths.
  for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnStretch(c, c < columns_ ? 1 : 0);
  grid_->setRowStretch(999, 1);
}

QFrame* ViewerPage::_make_card(int index) {
  const auto& item = filtered_[static_cast<std::size_t>(index)];
  const CardGeometry geo = card_geometry(columns_);
  auto* card = new PatternCard(grid_host_);
  card->setObjectName("PatternCard");
  card->setProperty("active", index == selected_ ? "true" : "false");
  card->setCursor(Qt::PointingHandCursor);
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(1, 1, 1, 1);
  v->setSpacing(0);

  auto* preview = new PatternPreview(card);
  preview->setFixedHeight(geo.preview_height);
  const QString path = QString::fromStdString(item.path);
  if (const auto it = thumbs_.find(path); it != thumbs_.end()) preview->set_pixmap(it.value());
  v->addWidget(preview);

  auto* info = new QHBoxLayout;
  info->setContentsMargins(9, 6, 9, 8);
  info->setSpacing(6);
  const QString full = QString::fromStdString(item.name);
  auto* name = new QLabel(shorten_pattern_name(full, geo.name_limit), card);
  name->setObjectName("PatternName");
  if (name->text() != full) name->setToolTip(full);
  info->addWidget(name, 1, Qt::AlignLeft);
  const QString size = pattern_size_text(item.size);
  auto* size_label = new QLabel(size.isEmpty() ? "-" : size, card);
  size_label->setObjectName("PatternSize");  // styled once by the grid host
  info->addWidget(size_label, 0, Qt::AlignRight);
  v->addLayout(info);

  card->on_click = [this, index] { select_card(index); };
  card->on_double_click = [this, index] { open_big_preview(index); };
  card->on_menu = [this, index](const QPoint& pos) { _show_card_menu(index, pos); };
  cards_.push_back(card);
  return card;
}

void ViewerPage::select_card(int index) {
  selected_ = index;
  _mark_cards();
}

void ViewerPage::_mark_cards() {
  for (int i = 0; i < cards_.size(); ++i) {
    QFrame* card = cards_[i];
    card->setProperty("active", i == selected_ ? "true" : "false");
    // A dynamic property does not restyle by itself.
    card->style()->unpolish(card);
    card->style()->polish(card);
    card->update();
  }
}

void ViewerPage::_scroll_to(int index) {
  if (index < 0 || index >= cards_.size()) return;
  // A grid built a moment ago has no geometry until its layout has run.
  grid_->activate();
  scroll_->ensureWidgetVisible(cards_[index], SCROLL_MARGIN, SCROLL_MARGIN);
}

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
  for (QFrame* card : cards_)
    if (auto* name = card->findChild<QLabel*>("PatternName")) out << name->text();
  return out;
}

QStringList ViewerPage::card_tooltips() const {
  QStringList out;
  for (QFrame* card : cards_)
    if (auto* name = card->findChild<QLabel*>("PatternName")) out << name->toolTip();
  return out;
}

QString ViewerPage::empty_text() const {
  return empty_label_ ? empty_label_->text() : QString();
}

}  // namespace tramelo::app
