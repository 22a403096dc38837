/*
 * Declares the QTest fixture for the editor window as a whole. QTest finds the private slots
 * through the meta-object and calls init() before and cleanup() after each test slot, which is how
 * tests get at env_ and editor_.
 */
#pragma once

#include <QObject>
#include <memory>

#include "image_processor/image_processor.h"
#include "support/sim_env.h"

class ImageProcessorTest : public QObject {
  Q_OBJECT
  std::unique_ptr<tramelo::test::SimEnv> env_;
  /* Declared after env_, so default destruction takes the editor down first, while the environment
     still exists. */
  std::unique_ptr<tramelo::image_processor::ImageProcessor> editor_;

 private slots:
  void init();
  void cleanup();
  void history_bounds_and_buttons();
  void undo_of_a_size_change_resizes_the_canvas();
  void esc_keeps_the_window_while_pan_is_active();
  void closing_only_hides_and_keeps_everything();
  void tool_letter_toggles_the_highlight();
  void typed_colour_numbers();
  void eyedropper_and_alt_click_snap_to_the_palette();
  void status_bar_shows_the_pixel_and_its_index();
  void wheel_walks_the_zoom_ladder();
  void wheel_keeps_the_pixel_under_the_mouse();
  void keys_zoom_beside_the_wheel();
  void grid_shows_from_six_times();
  void keys_stay_with_a_focused_number_box();
  void paste_loads_or_is_one_undo_step();
  void drops_take_the_first_picture_only();
  void save_writes_by_extension_and_reports();
  void tools_need_a_picture();
  void unsaved_work_is_asked_about_before_it_is_replaced();
  void save_failures_name_the_file_and_refuse_read_only();
};
