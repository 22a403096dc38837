#include "core/update/update_script.h"

#include "core/config/fs_util.h"
#include "platform/text.h"

namespace tramelo::core {

namespace {

// Joins with the system's own separator (a backslash on Windows).
std::string join(const std::string& base, std::string_view name) {
  return platform::path_u8(platform::u8path(base) / platform::u8path(name));
}

}  // namespace

std::optional<std::string> quote_cmd_arg(std::string_view path) {
  if (path.empty()) return std::nullopt;
  for (unsigned char c : path)
    if (c == '"' || c == '%' || c < 0x20 || c == 0x7F) return std::nullopt;
  return "\"" + std::string(path) + "\"";
}

ScriptResult write_update_bat(const std::string& zip_path, const std::string& app_parent_dir,
                              std::uint32_t pid) {
  ScriptResult r;
  const std::string exe = join(join(app_parent_dir, UPDATE_TOP_FOLDER), UPDATE_EXE_NAME);
  const std::string script = join(app_parent_dir, UPDATE_SCRIPT_NAME);
  const auto pkg_q = quote_cmd_arg(zip_path);
  const auto root_q = quote_cmd_arg(app_parent_dir);
  const auto exe_q = quote_cmd_arg(exe);
  if (!pkg_q || !root_q || !exe_q) {
    r.error = "路径含有无法安全交给命令处理器的字符";
    return r;
  }
  const std::string pid_text = std::to_string(pid);
  // Variables hold the quoted paths, so every use below is already quoted.
  const std::vector<std::string> lines = {
      "@echo off",
      "chcp 65001 >nul",
      "setlocal DisableDelayedExpansion",
      "set PID=" + pid_text,
      "set PKG=" + *pkg_q,
      "set ROOT=" + *root_q,
      "set EXE=" + *exe_q,
      ":wait",
      "tasklist /FI \"PID eq %PID%\" /NH 2>nul | find \" %PID% \" >nul",
      "if not errorlevel 1 (",
      "  timeout /t 1 /nobreak >nul",
      "  goto wait",
      ")",
      "\"%SystemRoot%\\System32\\tar.exe\" -xf %PKG% -C %ROOT% >nul 2>&1",
      "if exist %EXE% start \"\" %EXE%",
      "del /f /q %PKG% >nul 2>&1",
      "del /f /q \"%~f0\" >nul 2>&1",
  };
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  std::string error;
  if (!atomic_write_file(script, text, error)) {
    r.error = error;
    return r;
  }
  r.ok = true;
  r.path = script;
  return r;
}

std::optional<std::string> update_launch_arguments(const std::string& script_path) {
  const auto q = quote_cmd_arg(script_path);
  if (!q) return std::nullopt;
  return "/c start \"\" " + *q;
}

}  // namespace tramelo::core
