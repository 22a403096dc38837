// One line of the compile activity log read for the statistics, without
// building a JSON document: the dashboard reads a million lines at a time, and
// a document per line costs more than everything else together.
//
//   ActivityLine f;
//   if (parse_activity_line(line, f) && f.ts_is_number) count(f);
//
// The line must be one complete JSON text whose value is an object; anything
// a strict JSON reader refuses (bad syntax, invalid UTF-8, a lone surrogate
// escape, control characters in strings, a number too large for a double,
// text after the value) is refused here as well. Of the object only the fields
// below are taken; other members are checked and passed over. A key given
// twice counts with its last value, as a JSON document would keep it.
#pragma once

#include <string>
#include <string_view>

namespace tramelo::core {

struct ActivityLine {
  bool has_ts = false;       // "ts" present
  bool ts_is_number = false; // ... and a number
  double ts = 0;
  // Numbers, 0 when missing or not a number.
  double size = 0;
  double compile_seconds = 0;
  // Texts, empty when missing or not text. They point into the line or into
  // the scratch texts below (when the line escaped characters in them).
  std::string_view status;
  std::string_view date;
  std::string_view machine_type;
  std::string_view pds_name;

  std::string scratch[4];
};

// False when the line is not a JSON object. `out` is reset first.
bool parse_activity_line(std::string_view line, ActivityLine& out);

}  // namespace tramelo::core
