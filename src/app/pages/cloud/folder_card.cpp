/*
 * Builds the selectable items of the cloud page, as a card or as a table row, from one CloudEntry.
 * The shared base turns mouse events into selection changes and signals, and holds the selected
 * state together with its tick box. Clicks go through the virtual set_selected, so each subclass
 * adds its own highlight after the base has updated that state. The items do no cloud work
 * themselves: opening a folder and showing a menu are left to whoever connects to the signals.
 */
#include "app/pages/cloud/folder_card.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "app/look/pixmaps.h"
#include "app/look/widgets.h"

namespace tramelo::app {

namespace {

const char* CHECK_STYLE =
    "QCheckBox { spacing: 0; }"
    "QCheckBox::indicator { width: 15px; height: 15px; border: 1.5px solid #CBD5E1;"
    " border-radius: 4px; background: white; }"
    "QCheckBox::indicator:hover { border-color: #7C3AED; }"
    "QCheckBox::indicator:checked { background: #7C3AED; border-color: #7C3AED; }";

// A width of 0 leaves the label free to stretch; the fixed widths keep the row cells in line with
// the header cells.
QLabel* small_label(const QString& text, int width, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet("font-size: 11px; color: #64748B; background: transparent;");
  if (width > 0) l->setFixedWidth(width);
  return l;
}

}  // namespace

CloudItem::CloudItem(CloudEntry entry, QWidget* parent) : QFrame(parent), entry_(std::move(entry)) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_StyledBackground);
}

// Creates the box and stores it in check_, while the caller places it in a layout or by hand. The
// box ignores the mouse, so a click on it lands on the item, which toggles selected_ and the box
// together.
QCheckBox* CloudItem::make_check(QWidget* parent) {
  check_ = new QCheckBox(parent);
  check_->setFixedSize(18, 18);
  check_->setAttribute(Qt::WA_TransparentForMouseEvents);
  check_->setStyleSheet(CHECK_STYLE);
  _paint_checkbox_tick(check_);
  return check_;
}

void CloudItem::set_selected(bool selected) {
  selected_ = selected;
  // check_ stays null until a subclass constructor has called make_check.
  if (check_) check_->setChecked(selected);
}

// Left toggles only if the button is released inside the item, so dragging off it before letting
// go cancels the click. Right asks for a menu at the global position, which a popup menu needs.
void CloudItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
    set_selected(!selected_);
  else if (event->button() == Qt::RightButton)
    emit menu_requested(event->globalPos());
  QFrame::mouseReleaseEvent(event);
}

// Qt sends a release for both clicks of a double click, so the selection toggles twice and ends as
// it began. Double-clicking a file emits nothing.
void CloudItem::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && entry_.folder) emit open_requested(entry_.path);
}

FolderCard::FolderCard(CloudEntry entry, QWidget* parent) : CloudItem(std::move(entry), parent) {
  setObjectName("FolderCard");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(12, 16, 12, 12);
  col->setSpacing(4);

  // A fixed canvas without a layout, so the badge can overlap the picture. The 40 pixel file
  // picture sits at x = 8, centred in the width of 56, and the badge ends at 54 by 46, inside the
  // 56 by 48 area.
  auto* icon = new QWidget(this);
  icon->setFixedSize(56, 48);
  if (entry_.folder) {
    auto* glyph = new QLabel("📁", icon);
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setGeometry(0, 0, 56, 44);
    glyph->setStyleSheet("font-size: 34px; background: transparent;");
  } else {
    auto* pic = new QLabel(icon);
    pic->setPixmap(make_pds_icon_pixmap(40));
    pic->setGeometry(8, 4, 40, 40);
    pic->setStyleSheet("background: transparent;");
  }
  const QString colour = entry_.folder ? "#059669" : "#2563EB";
  // A file at version 3 shows "v3"; a file at version 1 and any folder show the tick.
  badge_ = (!entry_.folder && entry_.version > 1) ? "v" + QString::number(entry_.version) : "✔";
  auto* badge = new QLabel(badge_, icon);
  badge->setAlignment(Qt::AlignCenter);
  badge->setGeometry(36, 28, 18, 18);
  badge->setStyleSheet(QString("background: %1; color: white; font-weight: bold; font-size: 11px;"
                               " border: 2px solid white; border-radius: 9px;")
                           .arg(colour));
  col->addWidget(icon, 0, Qt::AlignHCenter);

  auto* name = new QLabel(entry_.display, this);
  name->setObjectName("FolderName");
  name->setAlignment(Qt::AlignCenter);
  // The label shows the display text, the tooltip the entry's name.
  name->setToolTip(entry_.name);
  col->addWidget(name);
  detail_ = new QLabel(detail_text(), this);
  detail_->setObjectName("FolderDate");
  detail_->setAlignment(Qt::AlignCenter);
  col->addWidget(detail_);

  // Placed by hand in the corner, outside the column layout, and raised so that it stays above the
  // other children.
  make_check(this)->move(8, 8);
  check_->raise();
}

QString FolderCard::detail_text() const {
  const QString time = cloud_time_text(entry_.updated_at);
  if (entry_.folder) return QString("%1 项 · %2").arg(entry_.count).arg(time);
  return cloud_size_text(entry_.size) + " · " + time;
}

void FolderCard::set_selected(bool selected) {
  CloudItem::set_selected(selected);
  // Style sheet selectors on a property are not evaluated again when the property changes;
  // unpolish and polish force that, otherwise the card would keep its old look.
  setProperty("selected", selected ? "true" : "false");
  style()->unpolish(this);
  style()->polish(this);
}

// Rows with an odd index get a light background, so index 0 is transparent and index 1 tinted. The
// selectors name the object, which keeps the rule off the child labels.
ListRow::ListRow(CloudEntry entry, int index, QWidget* parent) : CloudItem(std::move(entry), parent) {
  setObjectName("CloudListRow");
  setFixedHeight(34);
  setStyleSheet(QString("#CloudListRow { border-radius: 6px; background: %1; }"
                        "#CloudListRow:hover { background: #F3F0FF; }")
                    .arg(index % 2 == 1 ? "#F8FAFC" : "transparent"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 4, 12, 4);
  row->setSpacing(10);
  row->addWidget(make_check(this));
  auto* glyph = new QLabel(entry_.folder ? "📁" : "📄", this);
  glyph->setStyleSheet("font-size: 15px; background: transparent;");
  row->addWidget(glyph);
  name_ = new QLabel(entry_.display, this);
  name_->setToolTip(entry_.name);
  name_->setStyleSheet("font-size: 12px; background: transparent;");
  row->addWidget(name_, 1);
  row->addWidget(small_label(cloud_time_text(entry_.updated_at), 130, this));
  row->addWidget(small_label(entry_.folder ? "文件夹" : "PDS 文件", 80, this));
  row->addWidget(small_label(entry_.folder ? "-" : cloud_size_text(entry_.size), 70, this));
}

// The whole style is set again because setStyleSheet replaces the earlier one; leaving out the
// size or background would lose them.
void ListRow::set_selected(bool selected) {
  CloudItem::set_selected(selected);
  name_->setStyleSheet(QString("font-size: 12px; background: transparent; font-weight: %1;")
                           .arg(selected ? "bold" : "normal"));
}

// Uses the margins, spacing and fixed widths of ListRow (130, 80, 70), so a width changed in one
// place has to change in the other. The two spacings stand where a row has its tick box and glyph.
QWidget* ListRow::header(QWidget* parent) {
  auto* h = new QFrame(parent);
  h->setObjectName("CloudListHeader");
  h->setFixedHeight(30);
  h->setStyleSheet("#CloudListHeader { background: #F8FAFC; border-radius: 6px; }");
  auto* row = new QHBoxLayout(h);
  row->setContentsMargins(10, 4, 12, 4);
  row->setSpacing(10);
  row->addSpacing(16);
  row->addSpacing(20);
  row->addWidget(small_label("文件名", 0, h), 1);
  row->addWidget(small_label("修改时间", 130, h));
  row->addWidget(small_label("类型", 80, h));
  row->addWidget(small_label("大小", 70, h));
  return h;
}

}  // namespace tramelo::app
