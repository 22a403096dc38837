#include "core/update/update_script.h"

#include <filesystem>
#include <fstream>

#include "core/config/fs_util.h"
#include "platform/file_lock.h"
#include "platform/platform.h"
#include "platform/registry_write.h"
#include "platform/text.h"

namespace tramelo::core {

namespace {

// Joins with the system's own separator (a backslash on Windows).
std::string join(const std::string& base, std::string_view name) {
  return platform::path_u8(platform::u8path(base) / platform::u8path(name));
}

// A path the script may carry in its environment: Windows paths hold no
// double quote or control character, and one that did would break out of
// the quotes the script puts around it. A percent sign is harmless there:
// cmd expands a variable once and does not expand what it brought.
bool env_path_ok(std::string_view path) {
  if (path.empty()) return false;
  for (unsigned char c : path)
    if (c == '"' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// Without a trailing separator (a drive root keeps its own: "D:\").
std::string no_trailing_separator(std::string path) {
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') &&
         path[path.size() - 2] != ':')
    path.pop_back();
  return path;
}

// Creates and removes a probe file in `dir`; false when it cannot.
bool can_write_in(const std::filesystem::path& dir) {
  const auto probe = dir / platform::u8path(".tramelo-write-probe");
  std::error_code ec;
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "probe";
    out.close();
    if (!out) {
      std::filesystem::remove(probe, ec);
      return false;
    }
  }
  return std::filesystem::remove(probe, ec) && !ec;
}

// The script. Steps and failure codes are described in the header; each
// failure ends at :failed, which removes what the script made, puts the old
// folder back where it had moved it, writes the code and starts the old
// program.
constexpr const char* SCRIPT_LINES[] = {
    "@echo off",
    "setlocal EnableExtensions DisableDelayedExpansion",
    "rem Finishes a Tramelo Pro update after the program has ended. Every path",
    "rem comes from the environment (TRAMELO_UPD_*), so this file is plain ASCII.",
    "rem Out of the program folder: a process's current folder cannot be renamed.",
    "cd /d \"%~dp0\"",
    "set \"TRIES=0\"",
    ":wait",
    "rem The program and the one that started this script each hold a file open",
    "rem without sharing until they end: deleting it fails until then.",
    "if exist \"%TRAMELO_UPD_WAIT%\" del /f /q \"%TRAMELO_UPD_WAIT%\" >nul 2>&1",
    "if exist \"%TRAMELO_UPD_RUNNING%\" del /f /q \"%TRAMELO_UPD_RUNNING%\" >nul 2>&1",
    "if not exist \"%TRAMELO_UPD_WAIT%\" if not exist \"%TRAMELO_UPD_RUNNING%\" goto stage",
    "set /a TRIES+=1",
    "if %TRIES% geq %TRAMELO_UPD_WAIT_SECONDS% (",
    "  >\"%TRAMELO_UPD_RESULT%\" echo failed running",
    "  goto finish",
    ")",
    "call :pause",
    "goto wait",
    ":stage",
    "if exist \"%TRAMELO_UPD_STAGE%\" rd /s /q \"%TRAMELO_UPD_STAGE%\" >nul 2>&1",
    "if exist \"%TRAMELO_UPD_STAGE%\" (set \"WHY=stage\" & goto failed)",
    "mkdir \"%TRAMELO_UPD_STAGE%\\wefton\" >nul 2>&1",
    "if not exist \"%TRAMELO_UPD_STAGE%\\wefton\" (set \"WHY=stage\" & goto failed)",
    "rem The installed folder first (settings and data live in it), the package over it.",
    "xcopy \"%TRAMELO_UPD_APP%\" \"%TRAMELO_UPD_STAGE%\\wefton\" /e /i /h /q /y >nul 2>&1",
    "if errorlevel 1 (set \"WHY=copy\" & goto failed)",
    "\"%SystemRoot%\\System32\\tar.exe\" -xf \"%TRAMELO_UPD_PKG%\" -C \"%TRAMELO_UPD_STAGE%\" >nul 2>&1",
    "if errorlevel 1 (set \"WHY=unpack\" & goto failed)",
    "if not exist \"%TRAMELO_UPD_STAGE%\\wefton\\TrameloPro.exe\" (set \"WHY=unpack\" & goto failed)",
    "rem The swap: two renames on one volume.",
    "if exist \"%TRAMELO_UPD_OLD%\" rd /s /q \"%TRAMELO_UPD_OLD%\" >nul 2>&1",
    "if exist \"%TRAMELO_UPD_OLD%\" (set \"WHY=swap\" & goto failed)",
    "move \"%TRAMELO_UPD_APP%\" \"%TRAMELO_UPD_OLD%\" >nul 2>&1",
    "if not exist \"%TRAMELO_UPD_OLD%\" (set \"WHY=swap\" & goto failed)",
    "move \"%TRAMELO_UPD_STAGE%\\wefton\" \"%TRAMELO_UPD_APP%\" >nul 2>&1",
    "if not exist \"%TRAMELO_UPD_APP%\\TrameloPro.exe\" (set \"WHY=swap\" & goto failed)",
    "rd /s /q \"%TRAMELO_UPD_STAGE%\" >nul 2>&1",
    "rem The new program removes this file once it has started.",
    ">\"%TRAMELO_UPD_RESULT%\" echo started",
    "start \"\" /d \"%TRAMELO_UPD_APP%\" \"%TRAMELO_UPD_EXE%\"",
    "set \"TRIES=0\"",
    ":confirm",
    "if not exist \"%TRAMELO_UPD_RESULT%\" goto good",
    "set /a TRIES+=1",
    "if %TRIES% geq %TRAMELO_UPD_START_SECONDS% goto back",
    "call :pause",
    "goto confirm",
    ":good",
    "rd /s /q \"%TRAMELO_UPD_OLD%\" >nul 2>&1",
    "goto finish",
    ":back",
    "rem The new program did not start: the old folder goes back, unless the new",
    "rem one is still held (then both stay).",
    "move \"%TRAMELO_UPD_APP%\" \"%TRAMELO_UPD_STAGE%\" >nul 2>&1",
    "if exist \"%TRAMELO_UPD_APP%\" goto finish",
    "set \"WHY=start\"",
    ":failed",
    "if exist \"%TRAMELO_UPD_OLD%\" if not exist \"%TRAMELO_UPD_APP%\" move \"%TRAMELO_UPD_OLD%\" \"%TRAMELO_UPD_APP%\" >nul 2>&1",
    "if exist \"%TRAMELO_UPD_STAGE%\" rd /s /q \"%TRAMELO_UPD_STAGE%\" >nul 2>&1",
    ">\"%TRAMELO_UPD_RESULT%\" echo failed %WHY%",
    "if exist \"%TRAMELO_UPD_EXE%\" start \"\" /d \"%TRAMELO_UPD_APP%\" \"%TRAMELO_UPD_EXE%\"",
    ":finish",
    "del /f /q \"%TRAMELO_UPD_PKG%\" >nul 2>&1",
    "del /f /q \"%~f0\" >nul 2>&1 & exit /b 0",
    ":pause",
    "rem Where timeout has no console to wait on, ping waits the second.",
    "timeout /t 1 /nobreak >nul 2>&1 || ping -n 2 127.0.0.1 >nul",
    "exit /b 0",
};

// Seconds the script waits for the program to end, and for the new one to
// confirm its start (a first start under Wine takes a while).
constexpr int WAIT_SECONDS = 120;
constexpr int START_SECONDS = 90;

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

std::optional<std::string> update_write_problem(const std::string& app_dir) {
  const auto app = platform::u8path(app_dir);
  const auto parent = app.parent_path();
  for (const auto& dir : {app, parent}) {
    if (can_write_in(dir)) continue;
    return "无法更新：没有写入“" + platform::path_u8(dir) +
           "”的权限（更新需要在程序文件夹旁边创建新版本）。请把整个 " + UPDATE_TOP_FOLDER +
           " 文件夹移到您可以写入的位置（例如 D:\\ 或 %LOCALAPPDATA%\\Programs），"
           "从那里启动程序后再更新。";
  }
  return std::nullopt;
}

UpdateScript write_update_bat(const std::string& zip_path, const std::string& app_parent_dir) {
  UpdateScript r;
  const std::string root = no_trailing_separator(app_parent_dir);
  const std::string app = join(root, UPDATE_TOP_FOLDER);
  const std::string script = join(root, UPDATE_SCRIPT_NAME);
  r.env = {
      {"TRAMELO_UPD_PKG", zip_path},
      {"TRAMELO_UPD_APP", app},
      {"TRAMELO_UPD_EXE", join(app, UPDATE_EXE_NAME)},
      {"TRAMELO_UPD_STAGE", join(root, UPDATE_STAGING_NAME)},
      {"TRAMELO_UPD_OLD", join(root, UPDATE_OLD_NAME)},
      {"TRAMELO_UPD_RESULT", join(root, UPDATE_RESULT_NAME)},
      {"TRAMELO_UPD_WAIT", join(root, UPDATE_WAIT_NAME)},
      {"TRAMELO_UPD_RUNNING", join(join(app, "_internal"), PROGRAM_RUNNING_NAME)},
  };
  for (const auto& [name, value] : r.env)
    if (!env_path_ok(value)) {
      r.error = "路径含有无法安全交给命令处理器的字符";
      return r;
    }
  if (!quote_cmd_arg(script)) {
    r.error = "路径含有无法安全交给命令处理器的字符";
    return r;
  }
  r.env.emplace_back("TRAMELO_UPD_WAIT_SECONDS", std::to_string(WAIT_SECONDS));
  r.env.emplace_back("TRAMELO_UPD_START_SECONDS", std::to_string(START_SECONDS));
  std::string text;
  for (const char* line : SCRIPT_LINES) text += std::string(line) + "\r\n";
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
  // With /s cmd takes away only the outer pair of quotes, whatever the path holds.
  return "/d /s /c \"" + *q + "\"";
}

bool start_update_script(const UpdateScript& script, std::string& error) {
  if (!script.ok) {
    error = script.error;
    return false;
  }
  const auto args = update_launch_arguments(script.path);
  if (!args) {
    error = "路径含有无法安全交给命令处理器的字符";
    return false;
  }
  const auto wait = platform::u8path(script.path).parent_path() / UPDATE_WAIT_NAME;
  if (!platform::hold_until_exit(platform::path_u8(wait), error)) return false;
  if (platform::current().start_detached("cmd.exe", *args, script.env, error)) return true;
  // Nothing waits for it now. (Windows removes it at exit anyway: held
  // without sharing, it cannot be removed before.)
  std::error_code ec;
  std::filesystem::remove(wait, ec);
  return false;
}

std::string update_failure_reason(std::string_view code) {
  if (code == "running") return "程序没有在规定时间内退出，更新未进行";
  if (code == "stage") return "无法在程序文件夹旁创建新版本的文件夹";
  if (code == "copy") return "复制现有文件失败（磁盘空间可能不足）";
  if (code == "unpack") return "解压更新包失败（磁盘空间可能不足，或更新包不完整）";
  if (code == "swap") return "无法替换程序文件夹（其中的文件可能正被其他程序占用）";
  if (code == "start") return "新版本未能启动";
  return "未知原因";
}

bool refresh_uninstall_entry(const std::string& app_dir, const std::string& version_label) {
  auto& p = platform::current();
  const auto same_folder = [](std::string_view a, std::string_view b) {
    const auto norm = [](std::string_view s) {
      std::string out = platform::ascii_lower(s);
      for (char& c : out)
        if (c == '/') c = '\\';
      return no_trailing_separator(out);
    };
    return norm(a) == norm(b);
  };
  const auto where =
      p.reg_get_value(platform::RegRoot::CurrentUser, UNINSTALL_KEY, u"InstallLocation");
  if (!where || where->type != platform::RegValue::Type::String ||
      !same_folder(platform::to_u8(where->text), app_dir))
    return false;
  const std::u16string label = platform::to_u16(version_label);
  const auto shown =
      p.reg_get_value(platform::RegRoot::CurrentUser, UNINSTALL_KEY, u"DisplayVersion");
  if (shown && shown->text == label) return false;
  return platform::reg_set_string(platform::RegRoot::CurrentUser, UNINSTALL_KEY,
                                  u"DisplayVersion", label);
}

std::optional<std::string> take_update_result(const std::string& app_dir) {
  const auto path = platform::u8path(no_trailing_separator(app_dir)).parent_path() /
                    platform::u8path(UPDATE_RESULT_NAME);
  std::string text;
  if (!read_file(platform::path_u8(path), text)) return std::nullopt;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  text = platform::trim(text);
  if (text == "started") return std::nullopt;
  const std::string code = text.rfind("failed", 0) == 0 ? platform::trim(text.substr(6)) : text;
  return "更新失败，已保留原版本：" + update_failure_reason(code);
}

}  // namespace tramelo::core
