/*
 * Holds the file rows, paints them and answers the mouse. The model owns the FileRow objects and
 * finds them by table index or by cleaned path; a row reports its changes to row_changed, which
 * turns them into dataChanged so the view repaints. The delegate draws from the row itself rather
 * than through data(), and gets each cell's horizontal place from the view, which takes it from
 * the header widgets. Painting and mouse handling share the same rectangle functions, so a click
 * meets what is drawn. Until follow_header has received one widget per column, the columns are not
 * aligned.
 */
#include "app/pages/workbench/file_table.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <utility>

#include "app/look/palette.h"

namespace tramelo::app {

namespace {

constexpr int COLS = static_cast<int>(GRID_COLS.size());

// A width or needle count of 0 counts as unknown, just like an absent one.
QString shown_number(const std::optional<quint32>& v) {
  return v && *v != 0 ? QString::number(*v) : QStringLiteral("未知");
}

// Serves display text, tooltips and some of the painting. Columns 0 and 1 have no text and give an
// empty string.
QString cell_text(const FileRow& row, int col) {
  const FileEntry& e = row.entry();
  switch (col) {
    case 2: return e.shown_name();
    case 3: return row.preview_text();
    case 4: return e.type.isEmpty() ? QStringLiteral("未知") : e.type;
    case 5: return shown_number(e.width);
    case 6: return shown_number(e.needle);
    case 7: return e.status;
    case 8: return QStringLiteral("查看");
    default: return {};
  }
}

// The key form of by_path_: "p//a.pds" and "p/./a.pds" both become "p/a.pds". Inserts, removals
// and lookups must all go through it, or a row would not be found again.
QString clean(const QString& path) { return QDir::cleanPath(path); }

// Works on a copy, so the caller's base font stays as it is. Sizes are in pixels to fit the fixed
// row height.
QFont sized(QFont font, int pixels, int weight = QFont::Normal) {
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

struct TagColours {
  const char* text;
  const char* back;
};

// The last line serves "wait" and also catches unknown kinds.
TagColours tag_colours(const QString& kind) {
  if (kind == "ok") return {SUCCESS, SUCCESS_BG};
  if (kind == "err") return {DANGER, DANGER_BG};
  if (kind == "brand") return {BRAND, BRAND_LIGHT};
  return {WARNING, WARNING_BG};
}

}  // namespace

// ---- model ----

FileTableModel::FileTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// The model owns its rows, so a FileRow pointer kept elsewhere ends with the model, or earlier
// through clear() or put().
FileTableModel::~FileTableModel() { qDeleteAll(rows_); }

int FileTableModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, so a valid parent gets 0; the same goes for columns.
  return parent.isValid() ? 0 : rows_.size();
}

int FileTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLS; }

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
  const FileRow* r = row(index.row());
  if (!r) return {};
  if (role == Qt::DisplayRole) return cell_text(*r, index.column());
  // Drawn text may be cut, so the tooltip carries the whole of it. An empty preview returns an
  // invalid value, which shows no tooltip.
  if (role == Qt::ToolTipRole && index.column() >= 2 && index.column() <= 7) {
    const QString text = cell_text(*r, index.column());
    return text.isEmpty() ? QVariant() : QVariant(text);
  }
  if (role == Qt::CheckStateRole && index.column() == 0)
    return r->is_checked() ? Qt::Checked : Qt::Unchecked;
  return {};
}

FileRow* FileTableModel::row_by_path(const QString& path) const { return by_path_.value(clean(path)); }

// Rows are detached before they are deleted, and the deletion lies between begin and end of the
// reset, so views drop their indexes to the old rows. The view also clears its hover row on the
// reset.
void FileTableModel::clear() {
  beginResetModel();
  for (FileRow* r : rows_) {
    r->model_ = nullptr;
    r->index_ = -1;
  }
  qDeleteAll(rows_);
  rows_.clear();
  by_path_.clear();
  endResetModel();
}

// Places `rows` from index `first` on: positions that exist are replaced, the rest is added at the
// end. With 3 rows in the table, put(2, {a, b, c}) replaces row 2 with a and adds b and c as rows
// 3 and 4. Rows that enter the table belong to it from then on.
void FileTableModel::put(int first, const QVector<FileRow*>& rows) {
  if (first < 0) return;
  QVector<FileRow*> appended;
  int at = first;
  for (FileRow* r : rows) {
    if (at < rows_.size()) {
      FileRow* old = rows_[at];
      // Another row may share the path and be the one registered, so the key goes only if it
      // points to the row being replaced.
      if (by_path_.value(clean(old->entry().path)) == old) by_path_.remove(clean(old->entry().path));
      old->model_ = nullptr;
      // The old row is deleted at once; a QPointer to it turns null, a plain pointer dangles.
      delete old;
      r->model_ = this;
      r->index_ = at;
      rows_[at] = r;
      by_path_.insert(clean(r->entry().path), r);
      emit dataChanged(index(at, 0), index(at, COLS - 1));
    } else {
      appended << r;
    }
    ++at;
  }
  if (appended.isEmpty()) return;
  const int start = rows_.size();
  // The count is needed before the insertion starts, which is why new rows are collected first and
  // announced as one block.
  beginInsertRows({}, start, start + appended.size() - 1);
  for (FileRow* r : appended) {
    r->model_ = this;
    r->index_ = rows_.size();
    rows_ << r;
    // The first row of a path answers for it, as a search in table order would.
    by_path_.insert(clean(r->entry().path), by_path_.value(clean(r->entry().path), r));
  }
  endInsertRows();
}

// The row already holds its new path when it calls here, so the old one has to come in as
// `path_was`. The lookup is updated even in bulk mode; only the repaint signal is held back.
void FileTableModel::row_changed(FileRow* r, const QString* path_was) {
  if (path_was && clean(*path_was) != clean(r->entry().path)) {
    // Compares the registered row first, so renaming one of two rows with the same path does not
    // remove the other's entry.
    if (by_path_.value(clean(*path_was)) == r) by_path_.remove(clean(*path_was));
    by_path_.insert(clean(r->entry().path), r);
  }
  if (!bulk_ && r->index_ >= 0) emit dataChanged(index(r->index_, 0), index(r->index_, COLS - 1));
}

// Each row would otherwise send its own dataChanged; bulk_ silences them and one signal covers
// column 0 afterwards. The rows change quietly, so checks_changed is not emitted here.
void FileTableModel::set_all_checked(bool checked) {
  bulk_ = true;
  for (FileRow* r : rows_) r->set_checked(checked, true);
  bulk_ = false;
  if (!rows_.isEmpty()) emit dataChanged(index(0, 0), index(rows_.size() - 1, 0));
}

int FileTableModel::checked_count() const {
  int n = 0;
  for (const FileRow* r : rows_) n += r->is_checked() ? 1 : 0;
  return n;
}

// Runs the same bulk scheme for column 3. Rows read the find and replace texts from the page
// themselves.
void FileTableModel::refresh_previews() {
  bulk_ = true;
  for (FileRow* r : rows_) r->refresh_preview_name();
  bulk_ = false;
  if (!rows_.isEmpty()) emit dataChanged(index(0, 3), index(rows_.size() - 1, 3));
}

// ---- delegate ----

QRect FileTableDelegate::check_rect(const QRect& content) {
  // QRect::center() of a 14-pixel box lies 6 pixels below its top, so subtracting 6 puts both
  // centres on the same pixel row.
  return QRect(content.left(), content.center().y() - 6, 14, 14);
}

// Adds 10 pixels of padding and a 1-pixel border on both sides of the text, and 3 plus 1 above and
// below. The width is capped at the cell's. `base` should be the font the button is painted with,
// or the clickable area differs from the drawn one.
QRect FileTableDelegate::button_rect(const QRect& content, const QFont& base) {
  const QFontMetrics fm(sized(base, 11));
  const int w = fm.horizontalAdvance(QStringLiteral("查看")) + 2 * 10 + 2;
  const int h = fm.height() + 2 * 3 + 2;
  return QRect(content.left(), content.center().y() - h / 2 + 1, std::min(w, content.width()), h);
}

QSize FileTableDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {GRID_COLS[0], FileTableView::ROW_HEIGHT};
}

// Needs a FileTableView and a FileTableModel, because hover state, header positions and the row
// come from them; with anything else the cell stays unpainted.
void FileTableDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const auto* view = qobject_cast<const FileTableView*>(option.widget);
  const auto* model = qobject_cast<const FileTableModel*>(index.model());
  const FileRow* row = model ? model->row(index.row()) : nullptr;
  if (!view || !row) return;
  const int col = index.column();
  const bool hovered = view->hover_row() == index.row();

  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);
  p->setRenderHint(QPainter::TextAntialiasing, true);
  // The row's background and its bottom line.
  p->fillRect(option.rect, QColor(hovered ? SURFACE_MUTED : SURFACE));
  // Every cell draws its own piece of the line across its full width, and the pieces join because
  // the columns leave no gaps.
  p->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), QColor(BORDER_LIGHT));

  // The row's cells sit between its 4-pixel top and bottom margins.
  QRect content = view->content_rect(index);
  // Only the vertical extent is replaced; left edge and width remain those of the header cell.
  content.setTop(option.rect.top() + 4);
  content.setBottom(option.rect.bottom() - 4);
  const QFont base = option.font;

  const auto text_cell = [&](const QString& text, const QFont& font, const char* colour) {
    p->setFont(font);
    p->setPen(QColor(colour));
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, content.width());
    p->drawText(content, Qt::AlignLeft | Qt::AlignVCenter, shown);
  };

  switch (col) {
    case 0: {
      // The half-pixel inset puts the centre of a 1-pixel pen on whole pixels, which keeps
      // antialiased borders sharp.
      const QRectF box = QRectF(check_rect(content)).adjusted(0.5, 0.5, -0.5, -0.5);
      if (row->is_checked()) {
        p->setPen(QColor(BRAND));
        p->setBrush(QColor(BRAND));
        p->drawRoundedRect(box, 3, 3);
        QPainterPath tick;
        tick.moveTo(box.left() + 3.2, box.center().y() + 0.2);
        tick.lineTo(box.left() + 5.8, box.center().y() + 2.8);
        tick.lineTo(box.right() - 3.0, box.top() + 4.0);
        p->setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->setBrush(Qt::NoBrush);
        p->drawPath(tick);
      } else {
        p->setPen(QColor("#D1D5DB"));
        p->setBrush(QColor(SURFACE));
        p->drawRoundedRect(box, 3, 3);
      }
      break;
    }
    case 1: {
      const QRect frame(content.left(), content.center().y() - 14, 30, 30);
      p->setPen(QColor(BORDER_LIGHT));
      p->setBrush(QColor(SURFACE_MUTED));
      p->drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
      const QImage& thumb = row->thumb();
      if (!thumb.isNull()) {
        // A 26-pixel thumbnail in the 30-pixel frame starts at 14 - 13 + 1 = 2, leaving 2 pixels
        // on either side. Nothing is scaled here; FileRow has already limited the size.
        const QPoint at(frame.center().x() - thumb.width() / 2 + 1, frame.center().y() - thumb.height() / 2 + 1);
        p->drawImage(at, thumb);
      }
      break;
    }
    case 2: text_cell(row->entry().shown_name(), sized(base, 12, QFont::Medium), TEXT); break;
    case 3:
      text_cell(row->preview_text(), sized(base, 11), row->preview_text().isEmpty() ? TEXT_LIGHT : BRAND);
      break;
    case 4:
    case 5:
    case 6: text_cell(cell_text(*row, col), sized(base, 11), TEXT_MUTED); break;
    case 7: {
      const QFont font = sized(base, 11, QFont::DemiBold);
      const QFontMetrics fm(font);
      const QString text = row->status();
      // The 16 pixels are 8 of padding on each side. A text 40 wide gets a tag of 56; in a
      // narrower cell the tag stops at the cell's width and the text is cut to what remains.
      const int w = std::min(content.width(), fm.horizontalAdvance(text) + 16);
      const int h = fm.height() + 4;
      const QRect tag(content.left(), content.center().y() - h / 2 + 1, w, h);
      const TagColours c = tag_colours(status_kind(text));
      p->setPen(Qt::NoPen);
      p->setBrush(QColor(c.back));
      p->drawRoundedRect(tag, 8, 8);
      p->setFont(font);
      p->setPen(QColor(c.text));
      p->drawText(tag.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                  fm.elidedText(text, Qt::ElideRight, tag.width() - 16));
      break;
    }
    case 8: {
      const QRect button = button_rect(content, base);
      // hover_button() says nothing about which row it means, so it counts only together with the
      // hovered row.
      const bool hot = hovered && view->hover_button();
      p->setPen(QColor(hot ? BRAND : BORDER));
      p->setBrush(QColor(SURFACE));
      p->drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
      p->setFont(sized(base, 11));
      p->setPen(QColor(hot ? BRAND : TEXT_MUTED));
      p->drawText(button, Qt::AlignCenter, QStringLiteral("查看"));
      break;
    }
    default: break;
  }
  // Pairs with save() above, so pen, brush, font and render hints do not leak into the next cell.
  p->restore();
}

// ---- view ----

FileTableView::FileTableView(FileTableModel* model, QWidget* parent)
    : QTableView(parent), model_(model) {
  setModel(model);
  // The view does not own a delegate set this way; the parent given here deletes it.
  setItemDelegate(new FileTableDelegate(this));
  setObjectName("FileTableView");
  setFrameShape(QFrame::NoFrame);
  setShowGrid(false);
  setWordWrap(false);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::NoFocus);
  // Without tracking, moves arrive only while a button is held and rows would not light up under
  // the pointer.
  setMouseTracking(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
  verticalHeader()->setMinimumSectionSize(ROW_HEIGHT);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Lets layout_columns make a column as narrow as the header requires; the default minimum would
  // push later columns out of line.
  horizontalHeader()->setMinimumSectionSize(0);
  setStyleSheet(QString("QTableView#FileTableView { background: %1; border: none; }").arg(SURFACE));
  verticalScrollBar()->setSingleStep(ROW_HEIGHT / 2);

  empty_ = new QLabel("暂无文件，请拖入或导入包含 PDS 文件的文件夹", viewport());
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setStyleSheet(QString("font-size: 12px; color: %1; padding: 28px;").arg(TEXT_LIGHT));
  // The label lies on top of the viewport, so mouse events have to pass through it.
  empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
  for (auto sig : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(model, sig, this, [this] { update_empty_label(); });
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    // Set directly because the reset repaints everything; the old index could otherwise highlight
    // a new row that is not under the pointer.
    hover_row_ = -1;
    update_empty_label();
  });
  update_empty_label();
}

// Expects COLS widgets in column order, in the same window as the view. They are not owned and are
// used at every layout and paint, so they must stay alive while followed.
void FileTableView::follow_header(const QList<QWidget*>& cells) {
  for (QWidget* c : std::as_const(header_cells_)) c->removeEventFilter(this);
  header_cells_ = cells;
  for (QWidget* c : cells) c->installEventFilter(this);
  layout_columns();
}

bool FileTableView::eventFilter(QObject* watched, QEvent* event) {
  // The cast pointer is only compared with the list. The event is passed on, so the header cells
  // still handle it themselves.
  if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
      header_cells_.contains(static_cast<QWidget*>(watched)))
    layout_columns();
  return QTableView::eventFilter(watched, event);
}

// Each column reaches halfway into the gaps beside its header cell, so the
// row's content starts exactly under the header text and every pixel of a
// row belongs to one cell.
void FileTableView::layout_columns() {
  // Positions are taken relative to the viewport by way of the window, since header and table need
  // not share a parent. If column 0's header spans 14 to 44 and column 1's starts at 52, the
  // border falls at (44 + 52) / 2 = 48.
  if (header_cells_.size() != COLS) return;
  QVector<int> starts(COLS + 1);
  starts[0] = 0;
  const QPoint origin = viewport()->mapTo(window(), QPoint(0, 0));
  QVector<int> left(COLS), right(COLS);
  for (int c = 0; c < COLS; ++c) {
    left[c] = header_cells_[c]->mapTo(window(), QPoint(0, 0)).x() - origin.x();
    right[c] = left[c] + header_cells_[c]->width();
  }
  // The maximum keeps the borders in rising order, so no width turns negative while the header is
  // still being laid out. The last column takes the rest of the viewport.
  for (int c = 1; c < COLS; ++c) starts[c] = std::max(starts[c - 1], (right[c - 1] + left[c]) / 2);
  starts[COLS] = std::max(starts[COLS - 1], viewport()->width());
  for (int c = 0; c < COLS; ++c) setColumnWidth(c, starts[c + 1] - starts[c]);
  viewport()->update();
}

// Gives the header cell's left edge and width with the row's top and height, or the whole cell
// while no complete header is followed. Painting and the button's hit test both rely on it.
QRect FileTableView::content_rect(const QModelIndex& index) const {
  const QRect cell = visualRect(index);
  const int c = index.column();
  if (header_cells_.size() != COLS || c < 0 || c >= COLS) return cell;
  const QPoint origin = viewport()->mapTo(window(), QPoint(0, 0));
  const int x = header_cells_[c]->mapTo(window(), QPoint(0, 0)).x() - origin.x() -
                horizontalOffset();
  return QRect(x, cell.top(), header_cells_[c]->width(), cell.height());
}

void FileTableView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  empty_->setGeometry(0, 0, viewport()->width(), empty_->sizeHint().height());
  // A scroll bar that appears narrows the viewport without moving a header cell, so the event
  // filter alone would miss it.
  layout_columns();
}

void FileTableView::update_empty_label() {
  empty_->setVisible(model_->rowCount() == 0);
  empty_->setGeometry(0, 0, viewport()->width(), empty_->sizeHint().height());
}

// Row -1 means no row. Only the row left and the row entered are repainted, and nothing happens
// while the pointer stays within the same state.
void FileTableView::set_hover(int row, bool on_button) {
  if (row == hover_row_ && on_button == hover_button_) return;
  const int was = hover_row_;
  hover_row_ = row;
  hover_button_ = on_button;
  viewport()->setCursor(on_button ? Qt::PointingHandCursor : Qt::ArrowCursor);
  for (int r : {was, row})
    if (r >= 0) viewport()->update(QRect(0, rowViewportPosition(r), viewport()->width(), ROW_HEIGHT));
}

void FileTableView::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  bool on_button = false;
  if (index.isValid() && index.column() == COLS - 1)
    on_button = FileTableDelegate::button_rect(content_rect(index), font()).contains(event->pos());
  // Outside the rows the index is invalid, which clears the highlight.
  set_hover(index.isValid() ? index.row() : -1, on_button);
  QTableView::mouseMoveEvent(event);
}

void FileTableView::leaveEvent(QEvent* event) {
  set_hover(-1, false);
  QTableView::leaveEvent(event);
}

void FileTableView::mouseReleaseEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  if (event->button() == Qt::LeftButton && index.isValid()) {
    if (FileRow* row = model_->row(index.row())) {
      // The whole first cell toggles the check box: a narrow target is easy to miss.
      if (index.column() == 0) {
        // Not quiet, so checks_changed is emitted for a click.
        row->set_checked(!row->is_checked());
      } else if (index.column() == COLS - 1 &&
                 FileTableDelegate::button_rect(content_rect(index), font()).contains(event->pos())) {
        row->show_in_folder();
      }
    }
  }
  QTableView::mouseReleaseEvent(event);
}

void FileTableView::contextMenuEvent(QContextMenuEvent* event) {
  FileRow* row = model_->row(indexAt(event->pos()).row());
  if (!row) return;
  QMenu menu(this);
  menu.setStyleSheet(
      "QMenu { background: white; border: 1px solid #E2E8F0; border-radius: 8px; padding: 4px;"
      " font-size: 12px; color: #1E293B; }"
      "QMenu::item { padding: 6px 18px; border-radius: 5px; }"
      "QMenu::item:selected { background: #F3F0FF; color: #7C3AED; }");
  // exec() runs its own event loop, during which a load can replace or clear the rows. The
  // QPointer then turns null and the action does nothing.
  QPointer<FileRow> target(row);
  menu.addAction("📂 打开文件所在位置", this, [target] {
    if (target) target->show_in_folder();
  });
  menu.exec(event->globalPos());
}

}  // namespace tramelo::app
