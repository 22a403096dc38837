// One running instance per machine: a named mutex marks it, and a second start
// asks the running one to come to the front, then ends. The running instance
// shows itself when its registered wake-up message arrives; the second start
// never touches its windows (showing them from outside would undo a maximized
// state, and a title search can hit any window named after the program, such
// as an Explorer window of the install folder).
#pragma once

#include <string>

#include "platform/win_types.h"

namespace tramelo::app {

inline constexpr const char16_t* MUTEX_NAME = u"Global\\TRAMELO_PRO_SINGLE_V1";
inline constexpr const char16_t* SHOWMSG_NAME = u"TRAMELO_PRO_SHOW";
inline constexpr const char* WAKE_LOG_NAME = "_wake_debug.log";

struct MutexClaim {
  bool first = true;
  platform::Handle handle = 0;  // kept open until the process ends
};

// Takes the single-instance mutex. A mutex that cannot be created never keeps
// the program from starting: that reports first instance without a handle.
MutexClaim _try_acquire_mutex();

// Gives the mutex up (once; a claim without a handle does nothing). Called
// as soon as the program has decided to end, before its windows and tasks
// are taken down: a start in those moments is then a first instance that
// shows its own window, instead of waking one that is going away.
void _release_mutex(MutexClaim& claim);

// Passes the foreground on and broadcasts the registered wake-up message;
// traces each step to the wake-up log. Never fails.
void _wake_existing_instance();

// {home}/Desktop/_wake_debug.log
std::string wake_log_path();

}  // namespace tramelo::app
