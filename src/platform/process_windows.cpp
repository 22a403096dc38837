/*
 * Covers the console, the process and unhandled exceptions with Win32 calls. install_fatal_handler
 * sets on_unhandled_exception as the process-wide filter, which reports to the stored callback and
 * then passes the exception on.
 */
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <io.h>
#include <windows.h>

namespace tramelo::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function; the one in Windows does not.
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void use_utf8_console_output() { SetConsoleOutputCP(CP_UTF8); }

bool stdin_is_terminal() { return _isatty(_fileno(stdin)) != 0; }

std::optional<std::string> read_stdin_line(bool hidden_prompt) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails for a pipe or file, so redirected input gets no prompt and no mode
  // change.
  const bool console = hidden_prompt && GetConsoleMode(in, &mode);
  if (console) {
    std::fputs("Password: ", stderr);
    SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (console) {
    SetConsoleMode(in, mode);
    std::fputs("\n", stderr);
  }
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void kill_current_process() { std::_Exit(137); }

namespace {

FatalHandler g_on_fatal = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  char code[64];
  std::snprintf(code, sizeof code, "unhandled exception 0x%08lX",
                info && info->ExceptionRecord ? static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode)
                                              : 0ul);
  if (g_on_fatal) g_on_fatal(code);
  // An earlier filter still decides the outcome; without one the system's default handling
  // follows.
  return g_previous_filter ? g_previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void install_fatal_handler(FatalHandler on_fatal) {
  g_on_fatal = on_fatal;
  // Call this once: a second call would save this same filter as its predecessor, and it would
  // then call itself without end.
  g_previous_filter = SetUnhandledExceptionFilter(on_unhandled_exception);
}

}  // namespace tramelo::platform
