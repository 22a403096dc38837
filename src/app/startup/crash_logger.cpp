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

#ifdef _WIN32
#include <windows.h>
#endif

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

#ifdef _WIN32
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  char code[64];
  std::snprintf(code, sizeof code, "unhandled exception 0x%08lX",
                info && info->ExceptionRecord ? static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode)
                                              : 0ul);
  write_fatal_record(code);
  return g_previous_filter ? g_previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void install_fatal_hooks() { g_previous_filter = SetUnhandledExceptionFilter(on_unhandled_exception); }
#else
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void on_fatal_signal(int sig) {
  write_fatal_record(std::string("fatal signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")");
  // The default action ends the process as the signal would have.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_fatal_hooks() {
  // Its own stack, so a stack overflow can still be written down.
  static std::vector<char> alt(1 << 16);
  stack_t ss{};
  ss.ss_sp = alt.data();
  ss.ss_size = alt.size();
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sa.sa_flags = SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : FATAL_SIGNALS) sigaction(sig, &sa, nullptr);
}
#endif

}  // namespace

void _install_crash_logger() {
  if (g_installed.exchange(true)) return;
  try {
    g_main_thread = std::this_thread::get_id();
    g_previous_terminate = std::set_terminate(on_terminate);
    install_fatal_hooks();
  } catch (...) {
    // the program starts without the hooks
  }
}

}  // namespace tramelo::app
