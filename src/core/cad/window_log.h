// The window log: a snapshot of the desktop's visible titled windows, written
// when an expected CAD window never showed up, so a failed run can be read
// afterwards.
#pragma once

#include <string>

namespace tramelo::core {

// {app dir}/_internal/window_log.txt
std::string window_log_path();

// Appends "=== {YYYY-MM-DD HH:MM:SS} ===", one line per visible top-level
// window with a title (of any process) as two spaces and the title in double
// quotes, and an empty line. Errors are ignored.
void write_window_log();

}  // namespace tramelo::core
