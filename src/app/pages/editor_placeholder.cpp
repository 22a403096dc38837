/*
 * Builds a separate window holding nothing but a heading; the image is stored for callers to read
 * back and is not drawn.
 */
#include "app/pages/editor_placeholder.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/look/pixmaps.h"

namespace tramelo::app {

EditorPlaceholder::EditorPlaceholder(const QImage& image, QWidget* parent)
    : QWidget(parent, Qt::Window), image_(image) {
  setWindowTitle("图片处理");
  setObjectName("AppRoot");
  // A QWidget subclass paints a style sheet background only with this attribute set.
  setAttribute(Qt::WA_StyledBackground);
  const QIcon icon = app_icon();
  if (!icon.isNull()) setWindowIcon(icon);
  resize(1100, 720);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(28, 24, 28, 24);
  auto* heading = new QLabel("图片处理", this);
  heading->setObjectName("PageTitle");
  col->addWidget(heading);
  col->addStretch(1);
}

}  // namespace tramelo::app
