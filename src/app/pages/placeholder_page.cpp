/*
 * Lays out a heading and an optional subtitle at the top of an otherwise empty page.
 */
#include "app/pages/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tramelo::app {

PlaceholderPage::PlaceholderPage(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), title_(title) {
  setObjectName("PlaceholderPage");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(28, 24, 28, 24);
  col->setSpacing(4);
  auto* heading = new QLabel(title, this);
  heading->setObjectName("PageTitle");
  col->addWidget(heading);
  // An empty subtitle adds no label, so no blank row or extra spacing appears under the heading.
  if (!subtitle.isEmpty()) {
    auto* sub = new QLabel(subtitle, this);
    sub->setObjectName("PageSubtitle");
    col->addWidget(sub);
  }
  // The stretch takes the spare height and keeps the text at the top.
  col->addStretch(1);
}

QString PlaceholderPage::title() const { return title_; }

}  // namespace tramelo::app
