// The one-shot operations of the tool panel: each changes the whole picture
// once (after its dialog, when it has one), as one undo step, and none
// changes the mode or the active tool.
//
//   run_operation(editor, Operation::Rotate);   // the rotation dialog
#pragma once

#include <QString>

#include "image_processor/editor_kinds.h"

class QDialog;
class QWidget;

namespace tramelo::image_processor {

class ImageProcessor;

// The largest width or height the resize dialog's boxes take; the result
// itself is bounded by the pixels an opened picture may have.
inline constexpr int RESIZE_MAX_SIDE = 1'000'000;

// Runs `operation` on the editor's picture; without one it says so.
void run_operation(ImageProcessor& editor, Operation operation);
// The content-aware fill of the selection (its dialog's OK).
void content_aware_fill(ImageProcessor& editor);

// The frame of the tools' parameter dialogs; the caller adds its rows, then
// `op_dialog_buttons` adds "✔ 确定" / "✘ 取消".
QDialog* op_dialog(QWidget* parent, const QString& title);
void op_dialog_buttons(QDialog* dialog);

}  // namespace tramelo::image_processor
