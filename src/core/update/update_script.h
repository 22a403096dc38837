// The batch script that finishes an update after the program has exited:
// waits for the process to end, unpacks the package over the install root
// with the system's tar, starts the new executable and removes the package
// and itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo::core {

inline constexpr const char* UPDATE_SCRIPT_NAME = "_update_apply.bat";
inline constexpr const char* UPDATE_TOP_FOLDER = "wefton";
inline constexpr const char* UPDATE_EXE_NAME = "TrameloPro.exe";

// The one way a path reaches cmd, in the script and on a command line: in
// double quotes. nullopt for a path that cmd cannot carry unchanged inside
// quotes: one holding a double quote, a percent sign (expanded even inside
// quotes) or a control character.
std::optional<std::string> quote_cmd_arg(std::string_view path);

// Why the program at `exe_path` (the running executable) cannot be updated
// in place: the package replaces {root}\wefton\TrameloPro.exe, so the
// program must be that file. Names compare without case, as Windows does.
// nullopt when it is.
std::optional<std::string> update_layout_problem(const std::string& exe_path);

struct ScriptResult {
  bool ok = false;
  std::string path;   // the script
  std::string error;
};

// Writes {app_parent_dir}/_update_apply.bat for the process `pid`. The file is
// UTF-8 without a byte-order mark, lines ended by CR LF; its first lines are
// ASCII and switch the console to code page 65001, so cmd reads the
// non-ASCII paths that follow as UTF-8.
ScriptResult write_update_bat(const std::string& zip_path, const std::string& app_parent_dir,
                              std::uint32_t pid);

// The command that starts the script detached: cmd.exe's arguments
// `/c start "" "{script}"`, as one command-line tail.
std::optional<std::string> update_launch_arguments(const std::string& script_path);

}  // namespace tramelo::core
