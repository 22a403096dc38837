// What every workbook writer shares: the error that ends a run, cell values,
// and the save that never destroys the previous workbook.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

struct lxw_workbook;

namespace tramelo::core {

// A fault in the workbook itself (a title that cannot name a sheet, a
// template that cannot be opened): it ends the whole run.
struct WorkbookError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CellValue {
  enum class Kind { Empty, Text, Number, Time };
  Kind kind = Kind::Empty;
  std::string text;
  double number = 0.0;  // Number, or Time as a fraction of a day

  static CellValue of_text(std::string t) { return {Kind::Text, std::move(t), 0.0}; }
  static CellValue of_number(double n) { return {Kind::Number, {}, n}; }
  static CellValue of_time(double day_fraction) { return {Kind::Time, {}, day_fraction}; }
};

// A new workbook written by libxlsxwriter into a private temporary file, so
// that its bytes can be saved like any other file.
class NewWorkbook {
 public:
  NewWorkbook();
  ~NewWorkbook();
  NewWorkbook(const NewWorkbook&) = delete;
  NewWorkbook& operator=(const NewWorkbook&) = delete;

  lxw_workbook* get() const { return wb_; }
  // Closes the workbook and returns its bytes. Throws WorkbookError.
  std::string finish();

 private:
  std::string tmp_path_;
  lxw_workbook* wb_ = nullptr;
};

// Writes the workbook beside `path` and renames it over the old one. A
// workbook that is open in another program (a sharing violation on Windows)
// leaves the old file as it was; `error` then tells the user what to do.
bool save_workbook(const std::string& path, const std::string& bytes, std::string& error);

// Text as a workbook may hold it: invalid UTF-8 becomes U+FFFD and the
// control characters XML cannot carry become the _xHHHH_ escapes that
// spreadsheet programs read back as the character.
std::string xlsx_safe_text(std::string_view text);

}  // namespace tramelo::core
