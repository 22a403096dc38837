// The crash log on the user's desktop, and the wrapper every plain thread of
// the program runs its body through, so that an error on any thread leaves a
// record with where it happened instead of ending the program silently.
//
//   std::thread t([] { core::run_thread_body("thumbnail trim", [] { trim(); }); });
//
// Blocks look like
//   ===== 2026-09-23 10:11:12 [THREAD_EXCEPT] =====
//   Thread: thumbnail trim
//   std::runtime_error: what it said
//   stack:
//     #0 ...
//
// and are appended to the log and written to standard error.
#pragma once

#include <functional>
#include <string>

namespace tramelo::core {

inline constexpr const char* CRASH_LOG_NAME = "Tramelo_崩溃日志.log";

// What an exception says. Call only inside a catch block.
struct ErrorText {
  std::string message;  // what() of a std::exception, else a fixed text
  std::string type;     // the exception's C++ type as the compiler names it
};
ErrorText describe_current_exception();

// Tramelo_崩溃日志.log in the desktop folder the shim names (the home
// folder when there is none); the same folder as the diagnostic log.
std::string crash_log_path();

// Appends "===== {yyyy-MM-dd HH:mm:ss} [{kind}] =====\n{text}\n\n" to the
// crash log (its folder created when missing) and to standard error. A
// failed write is dropped.
void write_crash_block(const std::string& kind, const std::string& text);

// The calling thread's stack as the record's last lines ("stack:" and one
// line per frame), leaving out `skip` innermost frames of the caller.
std::string stack_section(int skip = 0);

// Runs `body`; an exception escaping it is written as a "THREAD_EXCEPT" block
// headed "Thread: {description}" with a stack trace, and the thread ends
// normally.
void run_thread_body(const std::string& description, const std::function<void()>& body);

}  // namespace tramelo::core
