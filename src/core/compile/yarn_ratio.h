// Reading a pattern's yarn ratio through the CAD's knitting simulation: run
// the simulation, open its "纱线配比" dialog, read the dialog's list views out
// of the CAD's process and turn the first into a YarnRatio.
#pragma once

#include <string>
#include <vector>

#include "core/compile/yarn_ratio_types.h"
#include "platform/win_types.h"

namespace tramelo::core {

// On a CAD that has the pattern loaded and compiled. `main_window` may be
// stale or 0: the main window with a document is then looked up.
YarnRatioOutcome _yarn_simulate_and_read(platform::Hwnd main_window, const StatusFn& on_status = {},
                                         int timeout = 180);

// Brings the CAD to that state first: reuses a CAD that already shows the
// pattern, else kills and restarts it with the pattern and compiles when
// needed (always with `always_compile`, never with `never_compile`, else when
// the ".HCD" is missing or older than the pattern).
YarnRatioOutcome get_yarn_ratio(const std::string& pds_path, const StatusFn& on_status = {},
                                bool always_compile = true, int timeout = 300,
                                bool never_compile = false);

// Makes get_yarn_ratio the reader the yarn ratio workbook uses when a folder
// has no map from a compile run.
void install_yarn_ratio_reader();

// The ratio table's rows as the CAD shows them ("1号", "4.82%", "22,435")
// turned into items; rows whose cells are all empty are skipped.
std::vector<YarnItem> parse_yarn_table(const std::vector<std::vector<std::string>>& rows);

// 22435 -> "22,435".
std::string with_thousands(long long value);

}  // namespace tramelo::core
