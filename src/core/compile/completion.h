// Deciding how one file's compile ended, after OK was pressed in the CAD's
// compile options sheet. The CAD gives no single reliable signal: its end
// dialog may stay hidden, its progress window may be titled or an untitled
// dialog with a progress bar, and some compiles end with no dialog at all.
// So the wait combines busy windows, end dialogs, error boxes, fresh output
// files and the fate of the sheet, and it clears the CAD's windows for each
// outcome so the next file starts clean.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace tramelo::core {

enum class CompileOutcome { silent_failure, error_box, time_limit, no_result, success };

std::string_view outcome_name(CompileOutcome outcome);

struct CompletionResult {
  CompileOutcome outcome = CompileOutcome::no_result;
  bool end_dialog_confirmed = false;
  // The CAD stopped taking messages (a time-out then comes early); the
  // caller must end it before the next file.
  bool cad_hung = false;
};

// The pattern's output files (".hcd", ".cnt", ".pat", names in lower case)
// with their modification times, as they stood before OK was pressed.
using OutputStamps = std::map<std::string, double>;

struct CompileWatch {
  platform::Hwnd sheet = 0;
  platform::Hwnd main_window = 0;  // may be 0: every CAD window then counts
  std::string pds_path;
  double start = 0;       // Clock::now() right after the OK press
  double start_wall = 0;  // Clock::wall_now() at the same moment
  int n = 0;              // the file's 1-based position, for log lines
  OutputStamps outputs_before;
  // Error boxes already open before the OK press: not this compile's.
  std::vector<platform::Hwnd> boxes_before;
};

// Limits of one compile: idle since the last sign of progress, absolute, and
// how long a closed sheet may stay without result before it counts.
inline constexpr double COMPILE_IDLE_LIMIT = 60.0;
inline constexpr double COMPILE_HARD_LIMIT = 900.0;
inline constexpr double SILENT_FAIL_AFTER = 12.0;
// Output files stamped this long before the start still count as fresh: the
// CAD's file times and our clock may disagree by a little.
inline constexpr double FRESH_TOLERANCE = 2.0;
// A CAD whose window thread has taken no message this long is given up.
inline constexpr double HUNG_LIMIT = 10.0;

// Watches the compile until it ends and cleans up after the outcome.
CompletionResult wait_compile_completion(const CompileWatch& watch);

// ---- the pieces, also used by the engine ----

// Looks for an error box for `t` seconds (at least one search, then 0.3 s
// pauses); answers the first found and reports true.
bool check_error_box(double t);

// The error boxes open now; answers each once (before the OK press, so an
// old box is not taken for this compile's error).
std::vector<platform::Hwnd> answer_open_error_boxes();

OutputStamps output_stamps(const std::string& pds_path);

// A same-name ".hcd", ".cnt" or ".pat" (any case) beside the pattern, written
// no earlier than `start_wall` minus the tolerance, and new or changed since
// `before`: a file left from an earlier compile whose time lies ahead of our
// clock (copied from another machine, a share's clock) is not this compile's.
bool has_fresh_output(const std::string& pds_path, double start_wall,
                      const OutputStamps& before = {});

// Whether the CAD still shows a busy (progress) window of the main window's
// process; with `main_window` 0, of any CAD process.
bool compile_still_running(platform::Hwnd main_window);

// One diagnostic line "compile[{n}] windows@{tag}: ..." describing the CAD's
// windows that matter for a compile.
void dump_compile_windows(int n, const std::string& tag);

}  // namespace tramelo::core
