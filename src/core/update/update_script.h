// The batch script that finishes an update after the program has exited.
//
// It never leaves a half-updated program: it waits until the program has
// ended, copies the installed folder to "wefton.update" beside it, unpacks
// the package over that copy (so the user's settings and data inside come
// along), and only when both steps succeeded swaps the folders by renaming
// (the old one becomes "wefton.old"). It then starts the new program and
// waits for it to confirm its start; only then the old folder and the
// package are removed. On any failure the old folder stays or is put back,
// the old program starts again, and a result file beside the folders tells
// it why (take_update_result).
//
// The script text is plain ASCII: every path reaches it through its
// environment, so no code page stands between cmd and a Chinese folder name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo::core {

inline constexpr const char* UPDATE_SCRIPT_NAME = "_update_apply.bat";
inline constexpr const char* UPDATE_TOP_FOLDER = "wefton";
inline constexpr const char* UPDATE_EXE_NAME = "TrameloPro.exe";
// In the install root, beside the program folder.
inline constexpr const char* UPDATE_RESULT_NAME = "_update_result.txt";
inline constexpr const char* UPDATE_WAIT_NAME = "_update_wait.lock";
inline constexpr const char* UPDATE_STAGING_NAME = "wefton.update";
inline constexpr const char* UPDATE_OLD_NAME = "wefton.old";
// In the program folder's _internal: held open by the running program.
inline constexpr const char* PROGRAM_RUNNING_NAME = "program.running";

// The one way a path reaches cmd on a command line: in double quotes.
// nullopt for a path that cmd cannot carry unchanged inside quotes: one
// holding a double quote, a percent sign (expanded even inside quotes) or a
// control character.
std::optional<std::string> quote_cmd_arg(std::string_view path);

// Why the program at `exe_path` (the running executable) cannot be updated
// in place: the package replaces {root}\wefton\TrameloPro.exe, so the
// program must be that file. Names compare without case, as Windows does.
// nullopt when it is.
std::optional<std::string> update_layout_problem(const std::string& exe_path);

// Why the update cannot replace the program folder `app_dir`: it and its
// parent (where the new folder is made beside it) must both be writable.
// Tried by creating and removing a file in each; nothing is left behind.
// The text says where to put the program instead; nullopt when both are.
std::optional<std::string> update_write_problem(const std::string& app_dir);

struct UpdateScript {
  bool ok = false;
  std::string path;  // the script
  // What the script reads from its environment: every path it uses.
  std::vector<std::pair<std::string, std::string>> env;
  std::string error;
};

// Writes {app_parent_dir}/_update_apply.bat (ASCII, lines ended by CR LF)
// and the environment it needs, for the program folder
// {app_parent_dir}/wefton and the package `zip_path`.
UpdateScript write_update_bat(const std::string& zip_path, const std::string& app_parent_dir);

// The command that runs the script in cmd: `/d /s /c ""{script}""`, as one
// command-line tail.
std::optional<std::string> update_launch_arguments(const std::string& script_path);

// Starts the script the way the program does: holds {root}/_update_wait.lock
// open until this process ends (the script waits for it to go), then runs
// cmd on the script with its environment, without a window. False with
// `error` when any of it fails.
bool start_update_script(const UpdateScript& script, std::string& error);

// Read once at the program's start: the result the script left in the
// install root above `app_dir`. A confirmed start ("started") is taken and
// gives nothing; a failure gives "更新失败，已保留原版本：{reason}". The
// file is removed either way.
std::optional<std::string> take_update_result(const std::string& app_dir);

// The Chinese reason for a failure code the script writes ("unpack", ...).
std::string update_failure_reason(std::string_view code);

// The installer's entry in Windows' installed programs (HKCU, this key under
// ...\CurrentVersion\Uninstall) names the version it installed, and an update
// replaces the program folder but not the entry.
inline constexpr const char16_t* UNINSTALL_KEY =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TrameloPro";

// At the program's start: when the entry is this program folder's
// (InstallLocation, compared without case and separator style), its
// DisplayVersion becomes `version_label`. A program unpacked from the zip,
// or an entry of another folder, is left alone; no entry is ever created.
// True when it wrote.
bool refresh_uninstall_entry(const std::string& app_dir, const std::string& version_label);

}  // namespace tramelo::core
