// A page that shows its title and the one line that says what it will hold.
// Stands in for pages whose content is built separately.
#pragma once

#include <QWidget>

namespace tramelo::app {

class PlaceholderPage : public QWidget {
  Q_OBJECT
 public:
  PlaceholderPage(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  QString title() const;

 private:
  QString title_;
};

}  // namespace tramelo::app
