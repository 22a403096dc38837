#pragma once

#include <QObject>
#include <memory>

#include "image_processor/image_processor.h"
#include "support/sim_env.h"

// The editor's whole-picture tools: the colour dialogs with their previews,
// the transforms, filters and the content-aware fill.
class EditorDialogsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<tramelo::test::SimEnv> env_;
  std::unique_ptr<tramelo::image_processor::ImageProcessor> editor_;

 private slots:
  void init();
  void cleanup();
  void reduce_previews_and_ok_is_one_undo_step();
  void reduce_keeps_few_colours_and_locked_colours_lead();
  void cancel_and_escape_give_the_picture_back();
  void previews_stop_and_ok_waits_for_the_current_settings();
  void merge_extremes();
  void binary_threshold_splits_at_128();
  void transforms_are_one_undo_step_each();
  void resize_dialog_modes_and_keep_ratio();
  void content_aware_fill_needs_a_selection();
};
