// What this process asks of its own system that Windows and POSIX spell
// differently: its id, the console, a hard stop, and the last word on a hard
// crash. CMake compiles process_windows.cpp or process_posix.cpp, so the
// program and tramelo-cli stay free of #ifdefs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tramelo::platform {

std::uint32_t current_process_id();

// True when the Windows build runs under Wine (never on the POSIX build).
bool running_under_wine();

// The console shows UTF-8 output as such (Windows consoles default to the
// local code page); nothing to do elsewhere.
void use_utf8_console_output();

bool stdin_is_terminal();

// The first line of standard input without its line end; nullopt at its end.
// With `hidden_prompt` and a terminal on standard input, "Password: " goes to
// standard error and the typed characters are not shown.
std::optional<std::string> read_stdin_line(bool hidden_prompt);

// Ends the process at once, as a kill from outside would (no clean-up, no
// flush beyond what the caller did).
[[noreturn]] void kill_current_process();

// Calls `on_fatal` with a description ("fatal signal 11 (Segmentation fault)",
// "unhandled exception 0xC0000005") when the process meets a hard fault, then
// lets the system end the process as it would have. `on_fatal` runs on the
// faulting thread (on its own stack, so a stack overflow can still be
// reported) and must only do what is safe there.
using FatalHandler = void (*)(const std::string& what);
void install_fatal_handler(FatalHandler on_fatal);

}  // namespace tramelo::platform
