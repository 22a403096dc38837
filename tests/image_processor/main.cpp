// The editor's GUI tests: QTest on the offscreen platform.
#include <QApplication>
#include <QTest>

#include "image_processor_test.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ImageProcessorTest test;
  return QTest::qExec(&test, argc, argv);
}
