// What the editor's tool panel offers, as enums with one table of display
// texts each: the tools that stay active and take the mouse (`ToolKind`),
// the one-shot operations that change the whole picture once (`Operation`),
// and the fill tool's scope (`FillScope`). Code compares enums; only the
// panel, the settings bar and failure messages show the texts.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tramelo::image_processor {

enum class ToolKind { Pan, Select, Brush, Line, Fill, Crop, Text, ArrayCopy };

enum class Operation {
  ContentAware,
  Speckle,
  Resample,
  Reduce,
  Binary,
  Merge,
  Rotate,
  Grey,
  Soften,
  Gaussian,
  Sharpen,
  Erode,
};

// The settings bar's fill scope, in the order of its choices.
enum class FillScope { WholePicture, InSelection };

QString tool_text(ToolKind tool);
// Also the "{operation}失败：…" name of a failed operation.
QString operation_text(Operation operation);
QString fill_scope_text(FillScope scope);
inline constexpr std::array<FillScope, 2> FILL_SCOPES = {FillScope::WholePicture, FillScope::InSelection};

// One button of the tool panel: a tool or an operation, with its letter
// (0: none).
struct PanelEntry {
  std::optional<ToolKind> tool;
  std::optional<Operation> operation;
  char letter;
};

// The tool panel, row by row in two columns.
inline constexpr std::array<PanelEntry, 20> TOOL_PANEL = {{
    {ToolKind::Pan, {}, 'V'},        {ToolKind::Select, {}, 'M'},       {ToolKind::Brush, {}, 'B'},
    {ToolKind::Line, {}, 'L'},       {ToolKind::Fill, {}, 'G'},         {{}, Operation::ContentAware, 'Q'},
    {{}, Operation::Speckle, 'X'},   {ToolKind::Crop, {}, 'C'},         {{}, Operation::Resample, 'E'},
    {ToolKind::Text, {}, 'T'},       {{}, Operation::Reduce, 'U'},      {{}, Operation::Binary, 'I'},
    {{}, Operation::Merge, 'N'},     {ToolKind::ArrayCopy, {}, 'A'},    {{}, Operation::Rotate, 'R'},
    {{}, Operation::Grey, 0},        {{}, Operation::Soften, 0},        {{}, Operation::Gaussian, 0},
    {{}, Operation::Sharpen, 0},     {{}, Operation::Erode, 0},
}};

}  // namespace tramelo::image_processor
