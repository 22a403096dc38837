// Small formatting helpers for the compile engine's diagnostic lines, which
// write flags as True/False, handles as decimal numbers and durations with
// one decimal, so the lines of a run read the same on every machine.
#pragma once

#include <cstdio>
#include <string>

namespace tramelo::core::compile_log {

inline const char* flag(bool value) { return value ? "True" : "False"; }

inline std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

// "compile[n] ", the start of every line about the run's n-th file.
inline std::string prefix(int n) { return "compile[" + std::to_string(n) + "] "; }

// Writes an extra trace line to standard error and the debug log when
// TRAMELO_BG_DEBUG is set.
void trace(const std::string& line);

}  // namespace tramelo::core::compile_log
