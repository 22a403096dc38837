/*
 * Shows the current colour and a scrolling row of 256 palette buttons. A click only emits picked;
 * the mark moves when show_current is called with the new colour. The row is built by the first
 * ensure_built, which the window calls once there is a picture. show_current works before that too
 * and remembers the index, so a row built later starts with the right button marked.
 */
#include "image_processor/palette_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "image_processor/editor_look.h"
#include "imaging/fixed_palette.h"

namespace tramelo::image_processor {

namespace {
// Each part is padded to two digits, as a style sheet needs: {255, 10, 0} gives #FF0A00, where an
// unpadded 10 would shorten it.
QString hex(const imaging::Rgb& c) {
  return QString("#%1%2%3")
      .arg(c[0], 2, 16, QChar('0'))
      .arg(c[1], 2, 16, QChar('0'))
      .arg(c[2], 2, 16, QChar('0'))
      .toUpper();
}
}  // namespace

PaletteBar::PaletteBar(QWidget* parent) : QWidget(parent) {
  setObjectName("ProcPaletteBar");
  setFixedHeight(96);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QString("#ProcPaletteBar { background: %1; border-top: 1px solid %2; }")
                    .arg(SURFACE, BORDER));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(10, 6, 10, 4);
  col->setSpacing(4);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  auto* caption = new QLabel("颜色", this);
  caption->setStyleSheet(QString("font-size: 12px; font-weight: bold; color: %1;").arg(TEXT_MUTED));
  swatch_ = new QLabel(this);
  swatch_->setFixedSize(18, 18);
  index_label_ = new QLabel("色号 0", this);
  index_label_->setStyleSheet(QString("font-size: 12px; font-weight: bold; color: %1;").arg(BRAND));
  auto* help = new QLabel("单击色块或按数字键 0-9 选色（画笔/直线/填充使用）", this);
  help->setStyleSheet(QString("font-size: 11px; color: %1;").arg(TEXT_LIGHT));
  header->addWidget(caption);
  header->addWidget(swatch_);
  header->addWidget(index_label_);
  header->addStretch(1);
  header->addWidget(help);
  col->addLayout(header);

  strip_ = new QScrollArea(this);
  strip_->setFixedHeight(60);
  strip_->setFrameShape(QFrame::NoFrame);
  strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The row keeps its own width, so it scrolls instead of being squeezed into the strip.
  strip_->setWidgetResizable(false);
  col->addWidget(strip_);
  show_current({0, 0, 0}, std::nullopt);
  index_label_->setText("色号 0");  // until the row is first built
}

void PaletteBar::ensure_built() {
  // The fixed palette never changes, so a built row is never rebuilt.
  if (built()) return;
  ++builds_;
  row_ = new QWidget;
  auto* h = new QHBoxLayout(row_);
  h->setContentsMargins(0, 2, 0, 2);
  h->setSpacing(2);
  const auto& palette = imaging::FIXED_PALETTE();
  for (int i = 0; i < 256; ++i) {
    auto* cell = new QWidget(row_);
    auto* v = new QVBoxLayout(cell);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    auto* b = new QPushButton(cell);
    b->setFixedSize(22, 20);
    b->setCursor(Qt::PointingHandCursor);
    // A click must not take the keyboard focus, or typing digits and shortcuts could end up at the
    // button.
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolTip(QString("%1  索引 %2").arg(hex(palette[static_cast<std::size_t>(i)])).arg(i));
    connect(b, &QPushButton::clicked, this, [this, i] { emit picked(i); });
    auto* number = new QLabel(QString::number(i), cell);
    number->setFixedWidth(22);
    number->setAlignment(Qt::AlignCenter);
    number->setStyleSheet(QString("font-size: 9px; color: %1;").arg(TEXT_LIGHT));
    v->addWidget(b);
    v->addWidget(number);
    h->addWidget(cell);
    buttons_.push_back(b);
  }
  // Runs after the loop because style_button looks the buttons up by index. With no current index,
  // none of them compares equal.
  for (int i = 0; i < 256; ++i) style_button(i, styled_current_ == i);
  // The strip does not resize its widget, so the row must have its full size before it is handed
  // over. setWidget then takes ownership of it.
  row_->adjustSize();
  strip_->setWidget(row_);
}

void PaletteBar::style_button(int index, bool current) {
  const auto& c = imaging::FIXED_PALETTE()[static_cast<std::size_t>(index)];
  buttons_[static_cast<std::size_t>(index)]->setStyleSheet(
      QString("QPushButton { background: %1; border: %2; border-radius: 0; }")
          .arg(hex(c), current ? QString("2px solid %1").arg(BRAND) : QString("1px solid #C9CFDA")));
}

void PaletteBar::show_current(const std::array<std::uint8_t, 3>& rgb, std::optional<int> index) {
  swatch_->setStyleSheet(QString("background: %1; border: 1px solid %2;")
                             .arg(hex({rgb[0], rgb[1], rgb[2]}), TEXT_MUTED));
  index_label_->setText(index ? QString("色号 %1").arg(*index) : QString("色号 -"));
  // Only two of the 256 style sheets change: going from 5 to 9 unmarks 5 and marks 9.
  if (built() && styled_current_ != index) {
    if (styled_current_) style_button(*styled_current_, false);
    if (index) style_button(*index, true);
  }
  // Stored even when there is no row yet, so that ensure_built can mark it.
  styled_current_ = index;
}

}  // namespace tramelo::image_processor
