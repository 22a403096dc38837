// Filling cells of an existing workbook's active sheet by editing its XML in
// place: only the cells concerned change; styles, merges, formulas, print
// setup, other sheets and every other part stay as they were.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/workbooks/workbook_io.h"

namespace tramelo::core {

struct CellRef {
  int row = 1;  // 1-based, as the sheet shows it
  int col = 0;  // 0 is column A
};

struct CellRange {
  CellRef first;
  CellRef last;
};

struct TemplateEdit {
  std::vector<CellRange> clear;                       // values emptied first
  std::vector<std::pair<CellRef, CellValue>> cells;   // then written; a later write wins
};

// "A1"-style reference of a cell.
std::string cell_name(CellRef ref);
// Reads an "A1"-style reference; false when it is not one.
bool parse_cell_name(std::string_view text, CellRef& ref);

// Returns the bytes of the filled workbook. Throws WorkbookError when the
// template is not a workbook this can read.
std::string fill_template_workbook(const std::string& template_bytes, const TemplateEdit& edit);

}  // namespace tramelo::core
