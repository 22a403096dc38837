/*
 * Maps the editor's tools, operations and fill scopes to the Chinese texts that users see. Each
 * function is a plain switch that keeps no state, so the texts can change without touching code
 * that compares the enums.
 */
#include "image_processor/editor_kinds.h"

namespace tramelo::image_processor {

QString tool_text(ToolKind tool) {
  switch (tool) {
    case ToolKind::Pan: return "移动";
    case ToolKind::Select: return "选择区";
    case ToolKind::Brush: return "画笔";
    case ToolKind::Line: return "直线";
    case ToolKind::Fill: return "填充";
    case ToolKind::Crop: return "裁剪";
    case ToolKind::Text: return "文字输入";
    case ToolKind::ArrayCopy: return "阵列复制";
  }
  // Reached only by a value outside the enumerators, which yields a null QString. Leaving out a
  // default case lets the compiler warn when a new enumerator has no text.
  return {};
}

QString operation_text(Operation operation) {
  switch (operation) {
    case Operation::ContentAware: return "内容识别填充";
    case Operation::Speckle: return "去散点";
    case Operation::Resample: return "缩放";
    case Operation::Reduce: return "减少色数";
    case Operation::Binary: return "自动二值";
    case Operation::Merge: return "整合";
    case Operation::Rotate: return "旋转";
    case Operation::Grey: return "灰度化";
    case Operation::Soften: return "柔化";
    case Operation::Gaussian: return "高斯 5x5";
    case Operation::Sharpen: return "锐化";
    case Operation::Erode: return "腐蚀";
  }
  return {};
}

QString fill_scope_text(FillScope scope) {
  switch (scope) {
    case FillScope::WholePicture: return "整图";
    case FillScope::InSelection: return "选择区内";
  }
  return {};
}

}  // namespace tramelo::image_processor
