// The editor's GUI tests: QTest on the offscreen platform.
#include <QApplication>
#include <QTest>

#include "ai_panel_test.h"
#include "image_processor_test.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ImageProcessorTest test;
  AiPanelTest ai;
  int failed = QTest::qExec(&test, argc, argv);
  failed += QTest::qExec(&ai, argc, argv);
  return failed;
}
