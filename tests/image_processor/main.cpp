// The editor's GUI tests: QTest on the offscreen platform.
#include <QApplication>
#include <QTest>

#include "ai_panel_test.h"
#include "dialogs_test.h"
#include "document_test.h"
#include "image_processor_test.h"
#include "tools_test.h"

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin while it is constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ImageProcessorTest editor;
  ToolsTest tools;
  EditorDialogsTest dialogs;
  DocumentTest document;
  // qExec returns 0 when its object passes and non-zero otherwise, so the sum is 0 only if all
  // runs pass.
  int failed = QTest::qExec(&document, argc, argv);
  failed += QTest::qExec(&editor, argc, argv);
  failed += QTest::qExec(&tools, argc, argv);
  failed += QTest::qExec(&dialogs, argc, argv);
  AiPanelTest ai;
  failed += QTest::qExec(&ai, argc, argv);
  return failed;
}
