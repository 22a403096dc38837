// The image editor's window ("图片处理"), standing in until the editor itself
// is built: a plain top-level window that keeps the image it was given.
#pragma once

#include <QImage>
#include <QWidget>

namespace tramelo::app {

class EditorPlaceholder : public QWidget {
  Q_OBJECT
 public:
  explicit EditorPlaceholder(const QImage& image = {}, QWidget* parent = nullptr);
  void load_image(const QImage& image) { image_ = image; }
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

}  // namespace tramelo::app
