// Small widgets in the editor's look, shared by the window and its dialogs.
#pragma once

class QLabel;
class QSpinBox;
class QString;
class QWidget;

namespace tramelo::image_processor {

// 12 px text in the editor's text colour.
QLabel* text_label(const QString& text, QWidget* parent);
// A centred number box `width` pixels wide.
QSpinBox* number_box(int lo, int hi, int value, QWidget* parent, int width = 64);

}  // namespace tramelo::image_processor
