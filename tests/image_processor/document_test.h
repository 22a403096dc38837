#pragma once

#include <QObject>

// The editor's document driven without the window.
class DocumentTest : public QObject {
  Q_OBJECT

 private slots:
  void each_edit_is_one_step_and_only_placing_and_fills_keep_the_selection();
  void modified_follows_the_clean_point_of_the_history();
  void fills_in_the_selection_stay_in_it();
  void undo_during_a_held_stroke_takes_the_stroke_in_first();
};
