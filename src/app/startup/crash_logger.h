// The crash log on the user's desktop: errors that no handler caught are
// written there instead of ending the program silently.
//
// Interface thread: an exception escaping a slot, timer or event handler is
// caught at event dispatch (TrameloApplication::notify) and written as an
// "EXCEPT" block; the program keeps running. Plain background threads run
// their bodies through `run_thread_body`, which writes "THREAD_EXCEPT" blocks.
// A thread that lets an exception escape anyway still ends the process (C++
// allows nothing else); the terminate hook writes its block first.
#pragma once

#include <functional>
#include <string>

namespace tramelo::app {

inline constexpr const char* CRASH_LOG_NAME = "Tramelo_崩溃日志.log";

// What an exception says. Call only inside a catch block.
struct ErrorText {
  std::string message;  // what() of a std::exception, else a fixed text
  std::string type;     // the exception's C++ type as the compiler names it
};
ErrorText describe_current_exception();

// {home}/Desktop/Tramelo_崩溃日志.log
std::string crash_log_path();

// Appends "===== {yyyy-MM-dd HH:mm:ss} [{kind}] =====\n{text}\n\n" to the
// crash log (Desktop created when missing) and to standard error. A failed
// write is dropped.
void write_crash_block(const std::string& kind, const std::string& text);

// Installs the hooks once; never fails. Safe to call again.
void _install_crash_logger();

// Runs `body`; an exception escaping it is written as a "THREAD_EXCEPT" block
// headed "Thread: {description}" and the thread ends normally.
void run_thread_body(const std::string& description, const std::function<void()>& body);

}  // namespace tramelo::app
