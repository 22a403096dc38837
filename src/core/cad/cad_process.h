// Ending the CAD. Every place that ends it (run start, periodic restarts,
// clean-ups, the yarn reader) goes through here, so that a new CAD is only
// ever started once the old processes have really gone: a process still
// exiting could otherwise take the next pattern file over and die with it.
#pragma once

namespace tramelo::core {

// Seconds `kill_cad` waits for killed processes to exit by default.
inline constexpr double CAD_EXIT_DEADLINE = 10.0;

// Kills every CAD process (taskkill /F /IM HxPDS.exe) and waits, on the
// Clock, until no CAD process is left or `exit_deadline` seconds passed.
// True when none is left. Never throws: a failed kill is reported as false.
bool kill_cad(double exit_deadline = CAD_EXIT_DEADLINE);

}  // namespace tramelo::core
