// A label that never widens its layout: text that does not fit is cut with
// "…" at the end, and the whole text is in the tooltip. The table's cells,
// the subtitle and the status line use it, so a long file name or a long
// error cannot push columns out of line or the page wider than the window.
#pragma once

#include <QLabel>

namespace tramelo::app {

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  void set_full_text(const QString& text);
  QString full_text() const { return full_; }
  // Whether the shown text is cut.
  bool is_elided() const { return text() != full_; }

  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();
  QString full_;
};

}  // namespace tramelo::app
