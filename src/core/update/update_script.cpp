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
  // Programs split their command line by the C runtime's rules, where
  // backslashes before a quote escape it: "C:\" would end in a literal
  // quote and swallow what follows. Doubled, they stay one backslash.
  std::size_t trailing = 0;
  while (trailing < path.size() && path[path.size() - 1 - trailing] == '\\') ++trailing;
  return "\"" + std::string(path) + std::string(trailing, '\\') + "\"";
}

std::optional<std::string> update_layout_problem(const std::string& exe_path) {
  // Both separators: the path may come from Windows or from a test here.
  const auto parts = [&] {
    std::vector<std::string> out;
    std::string part;
    for (char c : exe_path) {
      if (c == '\\' || c == '/') {
        out.push_back(part);
        part.clear();
      } else {
        part += c;
      }
    }
    out.push_back(part);
    return out;
  }();
  const bool ok = parts.size() >= 3 &&
                  platform::ascii_lower(parts[parts.size() - 1]) ==
                      platform::ascii_lower(UPDATE_EXE_NAME) &&
                  platform::ascii_lower(parts[parts.size() - 2]) ==
                      platform::ascii_lower(UPDATE_TOP_FOLDER);
  if (ok) return std::nullopt;
  return std::string("程序不在 ") + UPDATE_TOP_FOLDER + "\\" + UPDATE_EXE_NAME +
         "，无法原位更新。请下载新版本的压缩包，解压后替换整个 " + UPDATE_TOP_FOLDER + " 文件夹。";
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
      // Where timeout is missing (or has no console), ping waits the second.
      "  timeout /t 1 /nobreak >nul 2>&1 || ping -n 2 127.0.0.1 >nul",
      "  goto wait",
      ")",
      "\"%SystemRoot%\\System32\\tar.exe\" -xf %PKG% -C %ROOT% >nul 2>&1",
      // The new program, or the old one when unpacking failed: it comes back.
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
