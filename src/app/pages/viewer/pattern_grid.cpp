/*
 * Draws a scrolling grid of pattern cards whose pictures load on demand. Painting a card asks the
 * loader for its thumbnail; a miss draws stripes and queues a worker, whose image comes back to
 * the loader's own thread, is cached and announced, and thumbnail_changed turns the path into a
 * repaint of its row. The view computes one cell size for all cards and hands it to the delegate
 * before laying out. The model reads a vector it does not own, so reset must follow a change to
 * that vector.
 */
#include "app/pages/viewer/pattern_grid.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "app/look/palette.h"
#include "app/pages/viewer/viewer_page.h"
#include "imaging/thumbnail_cache.h"

namespace tramelo::app {

namespace {

// The placeholder stripes of a card without a picture.
constexpr const char* STRIPE_EVEN = "#818CF8";
constexpr const char* STRIPE_ODD = "#C4B5FD";

QFont sized(QFont font, int pixels, int weight = QFont::Normal) {
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

}  // namespace

// ---- thumbnails ----

ThumbnailLoader::ThumbnailLoader(QSize size, QObject* parent) : QObject(parent), size_(size) {
  cache_.setMaxCost(CACHE_KB);
  // Two workers: the machine's cores are shared with the window and the CAD.
  pool_.setMaxThreadCount(2);
}

ThumbnailLoader::~ThumbnailLoader() {
  // The workers capture this, so none may still run when the members go. Queued jobs are dropped
  // first, which leaves at most the two running ones to wait for.
  pool_.clear();
  pool_.waitForDone();
}

// Called while painting, so it never waits for a file. The pointer belongs to the cache and may
// die with a later insertion; use it at once. A path already being fetched or known to have no
// picture starts no new job, which keeps repeated repaints from queueing duplicates.
const QImage* ThumbnailLoader::get(const QString& path) {
  if (const QImage* image = cache_.object(path)) return image;
  if (pending_.contains(path) || missing_.contains(path)) return nullptr;
  pending_.insert(path);
  const QSize size = size_;
  pool_.start([this, path, size] {
    QImage image;
    try {
      if (auto thumb = imaging::get_cached_thumbnail(path.toStdString(), size).first)
        image = thumb->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } catch (...) {
      // A file that cannot be read keeps its stripes.
    }
    // The sets and the cache have no lock; queueing the result back to the loader's thread keeps
    // the worker from touching them. A call still queued when the loader is destroyed is discarded
    // by Qt.
    QMetaObject::invokeMethod(this, [this, path, image] { arrived(path, image); }, Qt::QueuedConnection);
  });
  return nullptr;
}

void ThumbnailLoader::arrived(const QString& path, const QImage& image) {
  pending_.remove(path);
  // A null image stands for both no thumbnail and a failed read. Remembering the path stops each
  // repaint from trying again, until forget or put clears it.
  if (image.isNull()) {
    missing_.insert(path);
    return;
  }
  put(path, image);
}

void ThumbnailLoader::put(const QString& path, const QImage& image) {
  missing_.remove(path);
  // The cache owns the copy and counts its cost in KB: 240 × 240 at 4 bytes per pixel costs 225.
  // The minimum of 1 keeps small images from counting as free.
  cache_.insert(path, new QImage(image), static_cast<int>(std::max<qsizetype>(1, image.sizeInBytes() / 1024)));
  emit thumbnail_ready(path);
}

void ThumbnailLoader::forget_queued() {
  // Fetches that never started may be asked for again; one under way lands
  // all the same, at worst beside a second fetch of the same file.
  pool_.clear();
  pending_.clear();
}

// Waits for the decoding only; the results are queued calls and reach the cache once the event
// loop runs.
void ThumbnailLoader::wait() { pool_.waitForDone(); }

// ---- model ----

PatternGridModel::PatternGridModel(const std::vector<core::PatternItem>* items, QObject* parent)
    : QAbstractListModel(parent), items_(items) {}

int PatternGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_->size());
}

QVariant PatternGridModel::data(const QModelIndex& index, int role) const {
  // The vector can shrink before reset has told the views, so a row past its end yields nothing.
  if (!index.isValid() || index.row() >= static_cast<int>(items_->size())) return {};
  const core::PatternItem& item = (*items_)[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return shorten_pattern_name(QString::fromStdString(item.name), name_limit_);
    case Qt::ToolTipRole: {
      const QString full = QString::fromStdString(item.name);
      return shorten_pattern_name(full, name_limit_) == full ? QVariant() : QVariant(full);
    }
    case PathRole: return QString::fromStdString(item.path);
    case SizeTextRole: return pattern_size_text(item.size);
    default: return {};
  }
}

void PatternGridModel::set_name_limit(int code_points) {
  if (code_points == name_limit_) return;
  name_limit_ = code_points;
  // An empty list has no first or last index to announce.
  if (!items_->empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

// Runs after the vector has changed. The path lookup is rebuilt before endResetModel, so whoever
// reacts to the reset finds rows and paths in agreement.
void PatternGridModel::reset() {
  beginResetModel();
  row_of_.clear();
  for (int i = 0; i < static_cast<int>(items_->size()); ++i)
    row_of_.insert(QString::fromStdString((*items_)[static_cast<std::size_t>(i)].path), i);
  endResetModel();
}

void PatternGridModel::thumbnail_changed(const QString& path) {
  const auto it = row_of_.constFind(path);
  // The path may have been filtered out since its fetch began; the image stays in the loader for
  // later.
  if (it == row_of_.constEnd()) return;
  emit dataChanged(index(it.value()), index(it.value()));
}

// ---- delegate ----

PatternCardDelegate::PatternCardDelegate(ThumbnailLoader* loader, QObject* parent)
    : QStyledItemDelegate(parent), loader_(loader) {
  scaled_.setMaxCost(48 * 1024);  // KB
}

void PatternCardDelegate::set_cell(QSize cell, int preview_height) {
  if (cell == cell_ && preview_height == preview_height_) return;
  cell_ = cell;
  preview_height_ = preview_height;
  // Pixmaps of the old size would no longer be found under the new key and would only take up
  // room.
  scaled_.clear();
}

QSize PatternCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return cell_;
}

void PatternCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // The cell includes the gap to its right and below; the card is what remains.
  const QRect card = option.rect.adjusted(0, 0, -PatternGridView::GAP, -PatternGridView::GAP);
  if (card.width() <= 4 || card.height() <= 4) return;
  // The selection is this plain row number, not the view's selection model, so changing it
  // repaints nothing by itself.
  const bool active = index.row() == selected;
  const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);

  // The frame: 1 pixel, 2 when selected, rounded 6.
  const int border = active ? 2 : 1;
  // The border comes from two fills: the whole rounded shape in the frame colour, then a smaller
  // one on top, its corner radius reduced by the border width so the curves stay parallel.
  QPainterPath frame;
  frame.addRoundedRect(QRectF(card), 6, 6);
  p->fillPath(frame, QColor(active ? BRAND : hovered ? BRAND : BORDER));
  QPainterPath inside;
  inside.addRoundedRect(QRectF(card).adjusted(border, border, -border, -border), 6 - border, 6 - border);
  p->fillPath(inside, QColor(active ? BRAND_LIGHT : SURFACE));

  // The picture, inside the card's 1-pixel margin.
  const QRect preview(card.left() + 1, card.top() + 1, card.width() - 2, preview_height_);
  p->setRenderHint(QPainter::Antialiasing, false);
  // With the 2-pixel frame the dark ground moves in by one more pixel at the left, top and right,
  // so that it does not cover the frame.
  p->fillRect(preview.adjusted(border - 1, border - 1, -(border - 1), 0), QColor(SURFACE_DARK));
  const QString path = index.data(PatternGridModel::PathRole).toString();
  // The size is part of the key, so a pixmap scaled for another card width is never drawn.
  const QString key = path + QLatin1Char('|') + QString::number(preview.width()) + 'x' +
                      QString::number(preview.height());
  const QPixmap* shown = scaled_.object(key);
  if (!shown) {
    if (const QImage* image = loader_->get(path)) {
      auto* pixmap = new QPixmap(QPixmap::fromImage(
          image->scaled(preview.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
      scaled_.insert(key, pixmap, std::max(1, pixmap->width() * pixmap->height() * 4 / 1024));
      // Looked up again because the cache takes ownership and deletes at once a pixmap that costs
      // more than its limit; the local pointer could then dangle.
      shown = scaled_.object(key);
    }
  }
  if (shown) {
    p->drawPixmap(preview.left() + (preview.width() - shown->width()) / 2,
                  preview.top() + (preview.height() - shown->height()) / 2, *shown);
  } else {
    const int n = preview.height() < 60 ? 3 : 4;
    const double bh = static_cast<double>(preview.height()) / n;
    for (int r = 0; r < n; ++r)
      p->fillRect(QRect(preview.left() + 1, preview.top() + static_cast<int>(r * bh) + 1,
                        preview.width() - 2, static_cast<int>(bh) - 2),
                  QColor(r % 2 == 0 ? STRIPE_EVEN : STRIPE_ODD));
  }

  // Name left, size right, in the row under the picture (margins 9, 6, 9, 8).
  const QRect info(card.left() + 1 + 9, preview.bottom() + 1 + 6, card.width() - 2 - 18,
                   card.bottom() - preview.bottom() - 6 - 8);
  const QFont size_font = sized(option.font, 11);
  const QString size_text = index.data(PatternGridModel::SizeTextRole).toString();
  // The size text is measured first and keeps its full width; the name gets what is left, less 6
  // pixels, and is elided there. This comes on top of the shortening by code points in the model.
  const int size_width = QFontMetrics(size_font).horizontalAdvance(size_text.isEmpty() ? "-" : size_text);
  p->setFont(size_font);
  p->setPen(QColor(TEXT_LIGHT));
  p->drawText(info, Qt::AlignRight | Qt::AlignVCenter, size_text.isEmpty() ? "-" : size_text);
  const QFont name_font = sized(option.font, 12, QFont::Medium);
  p->setFont(name_font);
  p->setPen(QColor(TEXT));
  const QRect name_rect = info.adjusted(0, 0, -(size_width + 6), 0);
  p->drawText(name_rect, Qt::AlignLeft | Qt::AlignVCenter,
              QFontMetrics(name_font).elidedText(index.data().toString(), Qt::ElideRight, name_rect.width()));
  p->restore();
}

// ---- view ----

PatternGridView::PatternGridView(PatternGridModel* model, PatternCardDelegate* delegate, QWidget* parent)
    : QListView(parent), delegate_(delegate) {
  setObjectName("PatternGrid");
  setModel(model);
  setItemDelegate(delegate);
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  // Lets the view measure one item instead of all; valid because sizeHint returns the same cell
  // for each row.
  setUniformItemSizes(true);
  // The gap is already part of each cell, so spacing here would count it twice.
  setSpacing(0);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover, true);
  viewport()->setCursor(Qt::PointingHandCursor);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalScrollBar()->setSingleStep(24);
  // The panel's white shows through: no grey block behind the cards or the
  // empty text.
  setStyleSheet("QListView#PatternGrid { background: transparent; border: none; }");
  viewport()->setAutoFillBackground(false);

  // Must exist before layout_cells below, which positions it.
  empty_ = new QLabel(viewport());
  empty_->setObjectName("ViewerEmpty");
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setStyleSheet(QString("font-size: 12px; color: %1; background: transparent;").arg(TEXT_LIGHT));
  empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
  empty_->hide();
  layout_cells();
}

void PatternGridView::set_columns(int columns, int preview_height) {
  columns_ = std::max(1, columns);
  preview_height_ = preview_height;
  layout_cells();
}

void PatternGridView::layout_cells() {
  // Room for the scroll bar is kept whether it shows or not, so its coming
  // and going never changes the card width.
  // Every cell holds its card and the gap after it; the list view wraps a
  // cell that would pass the viewport's edge, the last gap included.
  const int room = std::max(0, width() - 2 * frameWidth() - RIGHT_MARGIN);
  const QSize cell(std::max(GAP + 8, room / columns_), preview_height_ + 2 + INFO_HEIGHT + GAP);
  // The delegate must know the new cell before the layout asks it for size hints.
  delegate_->set_cell(cell, preview_height_);
  if (gridSize() != cell) setGridSize(cell);
  doItemsLayout();
  update_empty_label();
}

QRect PatternGridView::card_rect(int row) const {
  return visualRect(model()->index(row, 0)).adjusted(0, 0, -GAP, -GAP);
}

// Call this after the label's text or the row count changes; it is otherwise refreshed only with
// the layout. An empty text keeps the label hidden even when there are no rows.
void PatternGridView::update_empty_label() {
  empty_->setGeometry(viewport()->rect());
  empty_->setVisible(model()->rowCount() == 0 && !empty_->text().isEmpty());
}

void PatternGridView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  layout_cells();
}

void PatternGridView::mouseReleaseEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  // indexAt answers for the whole cell, so the gap has to be excluded here.
  if (event->button() == Qt::LeftButton && index.isValid() && card_rect(index.row()).contains(event->pos()))
    emit card_clicked(index.row());
  QListView::mouseReleaseEvent(event);
}

// Qt delivers a release before and after this event, so a double click normally emits card_clicked
// on both sides of card_double_clicked.
void PatternGridView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  if (event->button() == Qt::LeftButton && index.isValid() && card_rect(index.row()).contains(event->pos()))
    emit card_double_clicked(index.row());
  QListView::mouseDoubleClickEvent(event);
}

void PatternGridView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  if (index.isValid() && card_rect(index.row()).contains(event->pos()))
    emit card_menu(index.row(), event->globalPos());
}

}  // namespace tramelo::app
