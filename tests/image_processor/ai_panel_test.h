/*
 * Declares a Qt Test class whose test slots share one environment, server and editor, with init()
 * and cleanup() run around each test.
 */
#pragma once

#include <QObject>
#include <memory>

#include "image_processor/image_processor.h"
#include "support/refserver.h"
#include "support/sim_env.h"

class AiPanelTest : public QObject {
  Q_OBJECT
  std::unique_ptr<tramelo::test::SimEnv> env_;
  // Members are destroyed in reverse order, so the editor goes before this server and the
  // environment.
  std::unique_ptr<tramelo::test::RefServer> server_;
  std::unique_ptr<tramelo::image_processor::ImageProcessor> editor_;
  int logins_ = 0;
  bool login_available_ = true;
  bool dropped_ = false;  // the runner reports the task as dropped by the slot

 private slots:
  void init();
  void cleanup();
  void sign_in_errors_open_the_login();
  void other_errors_show_the_failure();
  void a_dropped_request_frees_the_button_and_the_file();
  void redraw_returns_at_the_original_size_as_one_step();
};
