#include "document_test.h"

#include <QTest>

#include <functional>

#include "image_processor/image_document.h"

using namespace tramelo::image_processor;
using tramelo::imaging::RgbImage;

void DocumentTest::each_edit_is_one_step_and_only_placing_keeps_the_selection() {
  struct Case {
    const char* name;
    std::function<void(ImageDocument&)> edit;
    std::size_t steps;     // undo steps the edit adds
    bool keeps_selection;  // selection and copy still there afterwards
  } cases[] = {
      {"line", [](ImageDocument& d) { d.draw_line(0, 0, 5, 0, 1); }, 1, false},
      {"connected fill, nothing to change", [](ImageDocument& d) { d.fill(0, 0, 0, FillScope::WholePicture, false); }, 1, false},
      {"continuous fill, no match inside", [](ImageDocument& d) { d.fill(9, 9, 0, FillScope::InSelection, true); }, 0, true},
      {"copy placed inside", [](ImageDocument& d) { d.place_copy({6, 6}); }, 1, true},
      {"copy placed wholly outside", [](ImageDocument& d) { d.place_copy({40, 40}); }, 0, true},
      {"crop", [](ImageDocument& d) { d.crop({0, 0, 4, 4}); }, 1, false},
      {"failed operation", [](ImageDocument& d) { d.apply("旋转", []() -> RgbImage { throw std::bad_alloc(); }); }, 0, true},
  };
  for (const Case& c : cases) {
    ImageDocument doc;
    RgbImage picture(10, 10);  // black, with a white pixel outside the selection
    std::fill_n(picture.at(9, 9), 3, 255);
    doc.load(picture);
    doc.set_selection(Selection{1, 1, 4, 4});
    doc.set_internal_copy(doc.selected_pixels());
    int changes = 0;
    QObject::connect(&doc, &ImageDocument::changed, [&changes] { ++changes; });
    c.edit(doc);
    QVERIFY2(doc.model().undo_count() == c.steps, c.name);
    QVERIFY2(changes == static_cast<int>(c.steps), c.name);
    QVERIFY2(doc.selection().has_value() == c.keeps_selection, c.name);
    QVERIFY2(doc.has_internal_copy() == c.keeps_selection, c.name);
    if (c.steps) {
      QVERIFY2(doc.undo(), c.name);
      QVERIFY2(doc.image() == picture, c.name);
    }
  }
}
