// The collapsible navigation sidebar: two sections of entries, and the small
// tab on its right edge that collapses and expands it.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QVector>

class QLabel;
class QVariantAnimation;

namespace tramelo::app {

// One entry: icon, text and an optional badge. Emits its key on a left click.
class NavItem : public QWidget {
  Q_OBJECT
 public:
  NavItem(const QString& key, const QString& icon_text, const QPixmap& icon_pixmap,
          const QString& text, QWidget* parent = nullptr);

  const QString& key() const { return key_; }
  QLabel* text_label() const { return text_; }
  QLabel* badge() const { return badge_; }
  void set_badge(const QString& text);  // empty hides it
  void set_active(bool active);
  bool is_active() const;
  // Collapsed entries show only their icon.
  void set_compact(bool compact);

 signals:
  void activated(const QString& key);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString key_;
  QLabel* icon_;
  QLabel* text_;
  QLabel* badge_;
  bool compact_ = false;
  bool compact_tip_set_ = false;
  QString own_tip_;
};

// The 18 × 36 tab that sticks out over the sidebar's right edge: straight on
// the left, rounded on the right, an arrow pointing the way it will move.
class SideToggleBtn : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SideToggleBtn(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {18, 36}; }
  bool hovered() const { return hovered_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hovered_ = false;
};

class Sidebar : public QFrame {
  Q_OBJECT
 public:
  static constexpr int EXPANDED_WIDTH = 210;
  static constexpr int COLLAPSED_WIDTH = 52;
  static constexpr int ANIMATION_MS = 180;

  explicit Sidebar(QWidget* parent = nullptr);

  // Creates the collapse tab as a child of `window`, so it can reach over the
  // sidebar's edge and stay above the pages.
  void attach_toggle(QWidget* window);
  SideToggleBtn* toggle_button() const { return toggle_; }

  const QVector<NavItem*>& items() const { return items_; }
  NavItem* item(const QString& key) const;
  bool collapsed() const { return collapsed_; }
  // Flips the state and animates the width.
  void toggle();
  // Re-places the collapse tab (also after the window itself changes size).
  void place_toggle();

 signals:
  void nav_selected(const QString& key);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  NavItem* add_item(const QString& key, const QString& icon, const QPixmap& pixmap,
                    const QString& text);

  QVector<NavItem*> items_;
  QVector<QLabel*> sections_;
  SideToggleBtn* toggle_ = nullptr;
  QVariantAnimation* width_anim_;
  bool collapsed_ = false;
};

}  // namespace tramelo::app
