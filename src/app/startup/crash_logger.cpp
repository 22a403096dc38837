#include "app/startup/crash_logger.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace tramelo::app {

namespace {

std::atomic<bool> g_installed{false};
std::thread::id g_main_thread;
std::terminate_handler g_previous_terminate = nullptr;

std::string thread_description() {
  std::ostringstream s;
  s << "thread " << std::this_thread::get_id();
  return s.str();
}

[[noreturn]] void on_terminate() {
  // Reached when an exception escapes a thread that has no guard (or escapes
  // main). No handler was found, so the stack was not unwound: the trace
  // still shows where the exception came from.
  const bool main_thread = std::this_thread::get_id() == g_main_thread;
  std::string text = main_thread ? std::string() : "Thread: " + thread_description() + "\n";
  if (std::current_exception()) {
    try {
      std::rethrow_exception(std::current_exception());
    } catch (...) {
      const ErrorText e = describe_current_exception();
      text += e.type + ": " + e.message;
    }
  } else {
    text += "std::terminate called without an exception";
  }
  write_crash_block(main_thread ? "EXCEPT" : "THREAD_EXCEPT",
                    text + "\nthe process ends\n" + core::stack_section(1));
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// A hard crash (an access violation, a bad instruction) ends the process
// without any exception: the record is written from the fault itself, with
// the stack where it happened, before the system ends the process as it
// would have. Best effort: the process is already broken.
std::atomic<bool> g_fatal_written{false};

void write_fatal_record(const std::string& what) {
  if (g_fatal_written.exchange(true)) return;
  try {
    const bool main_thread = std::this_thread::get_id() == g_main_thread;
    std::string text = main_thread ? std::string() : "Thread: " + thread_description() + "\n";
    write_crash_block("FATAL", text + what + "\nthe process ends\n" + core::stack_section(1));
  } catch (...) {
  }
}


}  // namespace

void _install_crash_logger() {
  if (g_installed.exchange(true)) return;
  try {
    g_main_thread = std::this_thread::get_id();
    g_previous_terminate = std::set_terminate(on_terminate);
    platform::install_fatal_handler(&write_fatal_record);
  } catch (...) {
    // the program starts without the hooks
  }
}

}  // namespace tramelo::app
