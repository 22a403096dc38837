// Small styled widgets every page uses: tags, pills, buttons and a label that
// can be clicked. Their look comes from the application style sheet.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>

class QCheckBox;
class QFrame;
class QVBoxLayout;

namespace tramelo::app {

// A "Panel" frame (margins 14/12/14/12, `spacing` between rows) whose first
// row is `title` in the "PanelTitle" look; its column comes back in `layout`.
QFrame* titled_panel(QWidget* parent, int spacing, QVBoxLayout** layout, const QString& title);

// Label "TagOk", "TagWait", "TagErr" or "TagBrand" for kind "ok", "wait",
// "err" or "brand".
QLabel* tag_label(const QString& text, const QString& kind, QWidget* parent = nullptr);
QLabel* new_pill(const QString& text = "NEW", QWidget* parent = nullptr);
// Buttons of fixed height, and of fixed width when `width` > 0.
QPushButton* ghost_btn(const QString& text, int height = 32, int width = 0,
                       QWidget* parent = nullptr);
QPushButton* brand_btn(const QString& text, int height = 32, int width = 0,
                       QWidget* parent = nullptr);
QPushButton* mini_btn(const QString& text, bool danger = false, QWidget* parent = nullptr);

// A label that emits `clicked` when the left button is released over it.
class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ClickLabel(const QString& text = {}, const QString& object_name = {},
                      QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// Draws a white tick over `box` whenever it is painted checked, on top of the
// style's own drawing. For check boxes whose style hides the indicator picture
// (cloud folder cards). The filter lives as long as the box.
void _paint_checkbox_tick(QCheckBox* box);

}  // namespace tramelo::app
