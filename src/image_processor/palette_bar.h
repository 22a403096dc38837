// The editor's palette bar: a header with the current colour and its number,
// and a horizontally scrolling row of the 256 fixed-palette colours, built
// once at the first refresh with a picture.
#pragma once

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

namespace tramelo::image_processor {

class PaletteBar : public QWidget {
  Q_OBJECT
 public:
  explicit PaletteBar(QWidget* parent = nullptr);
  bool built() const { return !buttons_.empty(); }
  // Builds the row unless it already shows the fixed palette.
  void ensure_built();
  void show_current(const std::array<std::uint8_t, 3>& rgb, std::optional<int> index);
  QPushButton* button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
  QLabel* index_label() const { return index_label_; }
  int builds() const { return builds_; }

 signals:
  void picked(int index);

 private:
  void style_button(int index, bool current);

  QLabel* swatch_ = nullptr;
  QLabel* index_label_ = nullptr;
  QScrollArea* strip_ = nullptr;
  QWidget* row_ = nullptr;
  std::vector<QPushButton*> buttons_;
  std::optional<int> styled_current_;
  int builds_ = 0;
};

}  // namespace tramelo::image_processor
