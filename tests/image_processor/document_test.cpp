/*
 * Exercises the document's edits, selection, history and saved state directly, without a window.
 * Mostly table-driven: a row holds an action as a lambda with the state expected after it, and its
 * name is reported on failure. Pixels come either from complete edits or from a held stroke, which
 * is opened with begin_area_edit(), written through image_for_area_edit() and becomes an undo step
 * when committed. Undo and redo commit an open stroke first.
 */
#include "document_test.h"

#include <QTest>

#include <functional>

#include "image_processor/image_document.h"

using namespace tramelo::image_processor;
using tramelo::imaging::RgbImage;

void DocumentTest::each_edit_is_one_step_and_only_placing_and_fills_keep_the_selection() {
  struct Case {
    const char* name;
    std::function<void(ImageDocument&)> edit;
    std::size_t steps;     // undo steps the edit adds
    bool keeps_selection;  // selection and copy still there afterwards
  } cases[] = {
      {"line", [](ImageDocument& d) { d.draw_line(0, 0, 5, 0, 1); }, 1, false},
      {"connected fill, nothing to change", [](ImageDocument& d) { d.fill(0, 0, 0, FillScope::WholePicture, false); }, 0, true},
      {"connected fill", [](ImageDocument& d) { d.fill(9, 9, 0, FillScope::WholePicture, false); }, 1, true},
      {"continuous fill, no match inside", [](ImageDocument& d) { d.fill(9, 9, 0, FillScope::InSelection, true); }, 0, true},
      {"copy placed inside", [](ImageDocument& d) { d.place_copy({6, 6}); }, 1, true},
      {"copy placed wholly outside", [](ImageDocument& d) { d.place_copy({40, 40}); }, 0, true},
      {"crop", [](ImageDocument& d) { d.crop({0, 0, 4, 4}); }, 1, false},
      {"failed operation", [](ImageDocument& d) { d.apply("旋转", []() -> RgbImage { throw std::bad_alloc(); }); }, 0, true},
  };
  // Every case gets its own document, so no selection, copy or history carries over from one row
  // to the next.
  for (const Case& c : cases) {
    ImageDocument doc;
    RgbImage picture(10, 10);  // black, with a white pixel outside the selection
    std::fill_n(picture.at(9, 9), 3, 255);
    doc.load(picture);
    doc.set_selection(Selection{1, 1, 4, 4});
    // The copy is taken from the selection, so it is 3 x 3 black pixels; the white one at (9, 9)
    // lies outside both.
    doc.set_internal_copy(doc.selected_pixels());
    int changes = 0;
    // Connected after the loading and selecting, so only signals from the edit count: one for a
    // step and none for an edit that adds no step.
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

void DocumentTest::modified_follows_the_clean_point_of_the_history() {
  ImageDocument doc;
  doc.load(RgbImage(8, 8));
  QVERIFY(!doc.modified());
  // The rows run in order on one document, and each expectation builds on the history the earlier
  // rows left, so they cannot be reordered.
  struct Step {
    const char* name;
    std::function<void()> act;
    bool modified;
  } steps[] = {
      {"a line", [&] { doc.draw_line(0, 0, 3, 0, 1); }, true},
      {"undo to the loaded state", [&] { doc.undo(); }, false},
      {"redo", [&] { doc.redo(); }, true},
      {"saved", [&] { doc.mark_saved(); }, false},
      {"undo past the save", [&] { doc.undo(); }, true},
      {"redo to the save", [&] { doc.redo(); }, false},
      {"a fill that changes nothing", [&] { doc.fill(7, 7, 0, FillScope::WholePicture, false); }, false},
      {"a stroke still held", [&] {
         // Writes pixels without committing them: the document must count as modified before any
         // undo step exists.
         doc.begin_area_edit();
         std::fill_n(doc.image_for_area_edit().at(5, 5), 3, 200);
       }, true},
      {"the stroke committed", [&] { doc.commit_area({5, 5, 6, 6}); }, true},
      {"undo to the save", [&] { doc.undo(); }, false},
      {"a new edit drops the redo", [&] { doc.draw_line(0, 7, 7, 7, 1); }, true},
      {"undo again", [&] { doc.undo(); }, false},
      {"a new picture", [&] { doc.load(RgbImage(4, 4)); }, false},
  };
  for (const Step& s : steps) {
    s.act();
    QVERIFY2(doc.modified() == s.modified, s.name);
  }
  // A save point that fell off the history is never reached again.
  doc.mark_saved();
  // Thirty edits are more than the history keeps, so the saved state is pushed out. Undoing as far
  // as possible then stops at a later state, which must still count as modified.
  for (int i = 0; i < 30; ++i) doc.draw_line(0, i % 4, 3, i % 4, 1 + i % 2);
  while (doc.undo()) {
  }
  QVERIFY(doc.modified());
}

void DocumentTest::fills_in_the_selection_stay_in_it() {
  // White 10 x 10, selection 2..5 x 2..5; the current colour is black.
  RgbImage white(10, 10);
  std::fill(white.rgb.begin(), white.rgb.end(), 255);
  for (bool continuous : {false, true}) {
    ImageDocument doc;
    doc.load(white);
    doc.set_selection(Selection{2, 2, 6, 6});
    // Counts pixels outside the selection that are no longer white. One channel is enough, since
    // the fill colour is black.
    auto outside_changed = [&] {
      int n = 0;
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
          if (!(x >= 2 && x < 6 && y >= 2 && y < 6) && doc.image().at(x, y)[0] != 255) ++n;
      return n;
    };
    struct Click {
      const char* name;
      int x, y;
      std::size_t steps;  // undo steps after the click
    } clicks[] = {
        {"first click inside", 3, 3, 1},
        {"second click inside: nothing left to change", 4, 4, 1},
        // Continuously, the colour under the click (white) no longer
        // matches inside the selection: nothing to change either.
        {"click right of and below the selection", 8, 8, 1},
    };
    for (const Click& c : clicks) {
      doc.fill(c.x, c.y, 0, FillScope::InSelection, continuous);
      const QByteArray what = QByteArray(c.name) + (continuous ? " (continuous)" : "");
      QVERIFY2(doc.model().undo_count() == c.steps, what);
      QVERIFY2(doc.selection().has_value(), what);
      QVERIFY2(outside_changed() == 0, what);
    }
    // These are the first and last pixels inside the selection, whose right and bottom edge of 6
    // is exclusive.
    QCOMPARE(int(doc.image().at(2, 2)[0]), 0);
    QCOMPARE(int(doc.image().at(5, 5)[0]), 0);
    // Three clicks made one step, so a single undo has to bring back the white picture.
    QVERIFY(doc.undo());
    QCOMPARE(doc.image(), white);
  }
}

void DocumentTest::undo_during_a_held_stroke_takes_the_stroke_in_first() {
  RgbImage start(16, 16);
  ImageDocument doc;
  doc.load(start);
  doc.pick_colour(57);            // white on black
  doc.draw_line(0, 0, 15, 0, 1);  // an earlier edit
  const RgbImage after_line = doc.image();
  doc.begin_area_edit();
  std::fill_n(doc.image_for_area_edit().at(8, 8), 3, 99);  // the held stroke
  QVERIFY(doc.area_edit_open());
  QVERIFY(doc.undo());  // undoes the stroke itself, not the line
  QVERIFY(!doc.area_edit_open());
  QCOMPARE(doc.image(), after_line);
  // The stroke was committed before it was undone, so it waits here for the redo and is not lost.
  QCOMPARE(doc.model().redo_count(), std::size_t{1});
  QVERIFY(doc.redo());
  QCOMPARE(int(doc.image().at(8, 8)[0]), 99);
  QVERIFY(doc.undo());
  QVERIFY(doc.undo());
  QCOMPARE(doc.image(), start);  // every pixel change was a step of its own
  // Redo while a stroke is held: the stroke becomes a step, nothing to redo.
  doc.begin_area_edit();
  std::fill_n(doc.image_for_area_edit().at(1, 1), 3, 7);
  // Two undone edits were waiting for redo. Committing the stroke is a new edit and drops them, so
  // redo() returns false and the history holds the stroke alone.
  QVERIFY(!doc.redo());
  QCOMPARE(doc.model().undo_count(), std::size_t{1});
  QVERIFY(doc.undo());
  QCOMPARE(doc.image(), start);
}
