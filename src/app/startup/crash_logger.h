// The crash log on the user's desktop: errors that no handler caught are
// written there instead of ending the program silently.
//
// Interface thread: an exception escaping a slot, timer or event handler is
// caught at event dispatch (TrameloApplication::notify) and written as an
// "EXCEPT" block; the program keeps running. Plain background threads run
// their bodies through `run_thread_body` (core/config/crash_log.h), which
// writes "THREAD_EXCEPT" blocks. A thread that lets an exception escape
// anyway still ends the process (C++ allows nothing else); the terminate hook
// writes its block first, with the stack where the exception was thrown.
// A hard crash (a fatal signal; on Windows an unhandled SEH exception) writes
// a "FATAL" block from the fault before the process ends.
// Every block ends with a stack trace.
#pragma once

#include "core/config/crash_log.h"

namespace tramelo::app {

using core::CRASH_LOG_NAME;
using core::crash_log_path;
using core::describe_current_exception;
using core::ErrorText;
using core::run_thread_body;
using core::write_crash_block;

// Installs the hooks once; never fails. Safe to call again.
void _install_crash_logger();

}  // namespace tramelo::app
