#pragma once

#include <QObject>

// The editor's document driven without the window.
class DocumentTest : public QObject {
  Q_OBJECT

 private slots:
  void each_edit_is_one_step_and_only_placing_keeps_the_selection();
};
