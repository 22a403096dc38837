/*
 * Covers the console, the process and hard faults with POSIX calls. install_fatal_handler stores
 * the callback and routes the fault signals to on_fatal_signal, which reports first and then lets
 * the signal end the process.
 */
#include "platform/process.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include <termios.h>
#include <unistd.h>

namespace tramelo::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool running_under_wine() { return false; }

void use_utf8_console_output() {}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) != 0; }

std::optional<std::string> read_stdin_line(bool hidden_prompt) {
  termios old{};
  // tcgetattr fails when input is a pipe or file; then there is no prompt and nothing to restore.
  const bool console = hidden_prompt && ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (console) {
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (console) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    std::fputs("\n", stderr);
  }
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void kill_current_process() {
  std::raise(SIGKILL);
  // 137 is 128 + 9, the status a shell gives for a process killed by SIGKILL.
  std::_Exit(137);
}

namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
FatalHandler g_on_fatal = nullptr;

void on_fatal_signal(int sig) {
  if (g_on_fatal) g_on_fatal(std::string("fatal signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")");
  // The default action ends the process as the signal would have.
  std::signal(sig, SIG_DFL);
  // The signal is blocked while its handler runs, so this one stays pending and takes effect once
  // the handler returns.
  std::raise(sig);
}

}  // namespace

void install_fatal_handler(FatalHandler on_fatal) {
  g_on_fatal = on_fatal;
  // Its own stack, so a stack overflow can still be written down.
  static std::vector<char> alt(1 << 16);
  stack_t ss{};
  ss.ss_sp = alt.data();
  ss.ss_size = alt.size();
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  // Without this flag the handler would run on the overflowed stack and fault again.
  sa.sa_flags = SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : FATAL_SIGNALS) sigaction(sig, &sa, nullptr);
}

}  // namespace tramelo::platform
