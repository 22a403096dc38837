/*
 * Declares a Qt Test class whose private slots run as separate tests in declaration order, sharing
 * the environment and editor held as members.
 */
#pragma once

#include <QObject>
#include <memory>

#include "image_processor/image_processor.h"
#include "support/sim_env.h"

// The drawing and editing tools driven through the canvas as a user would.
class ToolsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<tramelo::test::SimEnv> env_;
  // Declared after env_, so it is destroyed before the environment.
  std::unique_ptr<tramelo::image_processor::ImageProcessor> editor_;

 private:
  void load(const tramelo::imaging::RgbImage& picture);

 private slots:
  // Qt Test finds init and cleanup by name and runs them around each test; renamed, they would
  // become tests themselves.
  void init();
  void cleanup();
  void brush_stroke_is_one_undo_step_and_cursor_follows_zoom();
  void line_draws_on_release();
  void fills_step_only_when_they_change_and_keep_the_selection();
  void undo_during_a_held_stroke_leaves_no_pixel_outside_the_history();
  void select_drag_along_a_row_then_click();
  void floating_copy_places_repeatedly();
  void copy_switch_tool_paste_replaces_the_picture();
  void array_copy_places_the_previewed_array();
  void crop_refuses_a_single_row();
  void pixel_text_places_clamped_and_right_click_discards();
};
