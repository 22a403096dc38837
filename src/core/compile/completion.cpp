#include "core/compile/completion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/config/app_config.h"
#include "core/compile/log.h"
#include "core/cad/window_toolkit.h"
#include "core/cad/window_util.h"
#include "platform/text.h"

namespace tramelo::core {

using namespace platform;
using compile_log::fixed;
using compile_log::flag;
using detail::contains_any;
using detail::plat;

namespace {

const std::vector<std::string> END_TITLES = {"编译信息", "编译完成", "完成编译"};
const std::vector<std::string> END_EXCLUSIONS = {"编译选项", "Compile", "制版",
                                                 "版本管理", "批量编译", "上机表"};
const std::vector<std::string> BUSY_TITLES = {"进度", "编译中", "正在编译", "正在处理", "请稍候"};
const std::vector<std::string> BUSY_TEXTS = {"正在编译", "正在处理", "编译中", "进度"};
const std::vector<std::string> ERROR_TITLES = {"错误", "错误信息", "提示", "Error",
                                               "Warning", "警告", "失败"};
const std::vector<std::string> ERROR_EXCLUSIONS = {"编译选项", "Compile", "编译", "制版", "版本管理",
                                                   "上机表", "信息", "完成", "设置"};
// Texts of an end dialog that is still reporting a running compile.
const std::vector<std::string> END_DIALOG_BUSY_TEXTS = {"进度", "正在编译", "正在处理", "编译中"};
const std::vector<std::string> GRACE_BUSY_TEXTS = {"正在编译", "正在处理", "编译中"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void sleep(double s) { plat().clock().sleep(s); }
double now() { return plat().clock().now(); }

// The process whose windows count as the compiling CAD; 0: any CAD window.
Pid main_pid(Hwnd main_window) {
  if (main_window == 0) return 0;
  return plat().get_window_thread_process_id(main_window).second;
}

bool belongs(Hwnd h, Pid pid) {
  return pid == 0 || plat().get_window_thread_process_id(h).second == pid;
}

struct Busy {
  Hwnd hwnd = 0;
  const char* reason = "";
};

Busy find_busy_window(Pid pid) {
  const auto windows = _yarn_enum_windows();
  for (const auto& w : windows)
    if (contains_any(w.title, BUSY_TITLES) && !contains_any(w.title, END_EXCLUSIONS) &&
        belongs(w.hwnd, pid))
      return {w.hwnd, "progress-title"};
  for (const auto& w : windows) {
    if (!belongs(w.hwnd, pid) || contains_any(w.title, END_EXCLUSIONS)) continue;
    const std::string cls_lower = ascii_lower(w.class_name);
    if (detail::starts_with(cls_lower, "qt") || detail::starts_with(w.class_name, "Afx:")) continue;
    const auto [progress, text] = _dlg_children_probe(w.hwnd);
    if (progress) return {w.hwnd, "progressbar-dialog"};
    if (w.class_name == "#32770" && contains_any(text, BUSY_TEXTS))
      return {w.hwnd, "compile-static-text"};
  }
  return {};
}

Hwnd find_end_dialog() {
  const auto windows = _yarn_enum_windows();
  static const auto info_exclusions = joined(END_EXCLUSIONS, {"Cv", "Pds", "HxPDS", "HqPDS"});
  static const auto xinxi_exclusions = joined(END_EXCLUSIONS, {"编译选项", "设置", "版本"});
  for (const auto& w : windows)
    if (contains_any(w.title, END_TITLES) && !contains_any(w.title, END_EXCLUSIONS)) return w.hwnd;
  for (const auto& w : windows)
    if (detail::contains(w.title, "Information") && !contains_any(w.title, info_exclusions))
      return w.hwnd;
  for (const auto& w : windows)
    if (detail::contains(w.title, "信息") && !contains_any(w.title, xinxi_exclusions))
      return w.hwnd;
  return 0;
}

// Whether an end dialog's contents still say the compile is running.
bool end_dialog_busy(Hwnd dialog, const std::vector<std::string>& texts) {
  const auto [progress, text] = _dlg_children_probe(dialog);
  return progress || contains_any(text, texts);
}

void close_end_dialog(Hwnd dialog, bool final_wait) {
  sleep(0.3);
  bg_close_info_dialog(dialog);
  sleep(0.3);
  if (plat().is_window(dialog)) {
    bg_close_info_dialog(dialog);
    sleep(0.2);
    if (plat().is_window(dialog)) plat().post_message(dialog, WM_COMMAND, IDCANCEL, 0);
  }
  if (final_wait) sleep(0.3);
}

std::string prefix(int n) { return "compile[" + std::to_string(n) + "] "; }

// Answers a box with its affirmative button, or IDOK and then IDCANCEL when
// it has none we know.
void answer_box(Hwnd box) {
  if (invoke_button_command(box, {"确定", "OK", "是"})) return;
  plat().post_message(box, WM_COMMAND, IDOK, 0);
  sleep(0.2);
  if (plat().is_window(box)) plat().post_message(box, WM_COMMAND, IDCANCEL, 0);
}

std::optional<double> epoch_seconds(const std::filesystem::file_time_type& t) {
  try {
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration<double>(sys.time_since_epoch()).count();
  } catch (...) {
    return std::nullopt;
  }
}

// ---- clean-up per outcome ----

void clean_up_silent_failure() {
  _yarn_close_dialogs({"编译选项", "Compile"}, false, 1.0);
  sleep(0.5);
}

void clean_up_error_box(const CompileWatch& w) {
  _slog(prefix(w.n) + "ERROR");
  sleep(0.3);
  Hwnd target = 0;
  for (const auto& win : _yarn_enum_windows())
    if (win.visible && contains_any(win.title, {"编译选项", "Compile", "HqPDS"})) {
      target = win.hwnd;
      break;
    }
  if (target == 0) target = w.main_window;
  if (target) plat().post_message(target, WM_COMMAND, IDCANCEL, 0);
  sleep(0.5);
  check_error_box(1.0);
  sleep(0.3);
}

void clean_up_time_limit(const CompileWatch& w) {
  const bool sheet_open = plat().is_window(w.sheet) && plat().is_window_visible(w.sheet);
  _slog(prefix(w.n) + "TIMEOUT (" + fixed(now() - w.start, 1) +
        "s idle since last progress/info) comp_dialog_still_open=" + flag(sheet_open));
  sleep(3.0);
  Hwnd target = _yarn_find_hq_compile_dialog(true);
  if (target == 0) target = find_window_with_title({"信息", "Information"}, {}, true);
  if (target == 0) target = w.sheet;
  if (target && !invoke_button_command(target, {"确定", "OK", "是"}))
    plat().post_message(target, WM_COMMAND, IDOK, 0);
}

void clean_up_no_result(const CompileWatch& w) {
  _slog(prefix(w.n) + "NO RESULT: progress ended without info window/artifacts");
  _yarn_close_dialogs({"编译选项", "Compile"}, false, 1.0);
  sleep(0.5);
}

void clean_up_success(const CompileWatch& w, Pid pid, bool& confirmed) {
  if (!confirmed) {
    // The end dialog of a compile that ended by files alone may still show
    // up a moment later; close it now rather than let it block the next file.
    const double grace_end = now() + 6.0;
    while (now() < grace_end) {
      sleep(0.2);
      if (find_busy_window(pid).hwnd) continue;
      const Hwnd end = find_end_dialog();
      if (end == 0 || end_dialog_busy(end, GRACE_BUSY_TEXTS)) continue;
      _slog(prefix(w.n) + "info_dlg found in grace hwnd=" + detail::handle_text(end));
      confirmed = true;
      close_end_dialog(end, false);
      break;
    }
  }
  wait_until(plat().clock(), [&] { return find_busy_window(pid).hwnd == 0; }, 10.0, 0.2);
  _slog(prefix(w.n) + "SUCCESS (" + fixed(now() - w.start, 1) + "s, info window confirmed)");
}

}  // namespace

std::string_view outcome_name(CompileOutcome outcome) {
  switch (outcome) {
    case CompileOutcome::silent_failure: return "silent_failure";
    case CompileOutcome::error_box: return "error_box";
    case CompileOutcome::time_limit: return "time_limit";
    case CompileOutcome::no_result: return "no_result";
    case CompileOutcome::success: return "success";
  }
  return "";
}

bool compile_still_running(Hwnd main_window) {
  return find_busy_window(main_pid(main_window)).hwnd != 0;
}

bool check_error_box(double t) {
  const double begin = now();
  while (now() - begin < t) {
    for (const auto& w : _yarn_enum_windows()) {
      if (w.title.empty() || contains_any(w.title, ERROR_EXCLUSIONS) ||
          !contains_any(w.title, ERROR_TITLES))
        continue;
      answer_box(w.hwnd);
      sleep(0.5);
      return true;
    }
    sleep(0.3);
  }
  return false;
}

OutputStamps output_stamps(const std::string& pds_path) {
  namespace fs = std::filesystem;
  OutputStamps stamps;
  const fs::path pattern = plat().native_path(pds_path);
  const std::string base = ascii_lower(path_u8(pattern.stem()));
  std::error_code ec;
  fs::directory_iterator it(pattern.parent_path(), ec);
  if (ec) return stamps;
  for (const auto& entry : it) {
    const std::string name = ascii_lower(path_u8(entry.path().filename()));
    if (name != base + ".hcd" && name != base + ".cnt" && name != base + ".pat") continue;
    const auto mtime = entry.last_write_time(ec);
    if (ec) continue;
    if (const auto secs = epoch_seconds(mtime)) stamps[name] = *secs;
  }
  return stamps;
}

bool has_fresh_output(const std::string& pds_path, double start_wall, const OutputStamps& before) {
  for (const auto& [name, secs] : output_stamps(pds_path)) {
    if (secs < start_wall - FRESH_TOLERANCE) continue;
    const auto old = before.find(name);
    if (old == before.end() || old->second != secs) return true;
  }
  return false;
}

void dump_compile_windows(int n, const std::string& tag) {
  std::string parts;
  for (const auto& w : _yarn_enum_windows()) {
    const char* vis = w.visible ? "1" : "0";
    std::string entry;
    if (contains_any(w.title, {"HqPDS", "编译", "信息", "错误", "警告", "提示"})) {
      entry = detail::prefix_chars(w.title, 24) + "[" + detail::prefix_chars(w.class_name, 12) +
              " vis=" + vis + "]";
    } else if (w.title.empty() && w.class_name == "#32770") {
      const auto [progress, text] = _dlg_children_probe(w.hwnd);
      if (!progress && text.empty()) continue;
      entry = std::string("#32770(no-title vis=") + vis + ")" + detail::prefix_chars(text, 40);
      if (progress) entry += " PROGRESSBAR";
    } else {
      continue;
    }
    if (!parts.empty()) parts += " | ";
    parts += entry;
  }
  _slog(prefix(n) + "windows@" + tag + ": " + (parts.empty() ? "(none)" : parts));
}

CompletionResult wait_compile_completion(const CompileWatch& w) {
  const Pid pid = main_pid(w.main_window);
  double idle_deadline = w.start + COMPILE_IDLE_LIMIT;
  const double hard_deadline = w.start + COMPILE_HARD_LIMIT;
  bool progress_seen = false;
  Hwnd last_busy = 0;
  std::optional<double> last_dump;
  CompletionResult result;

  const auto seconds = [&] { return now() - w.start; };
  const auto note_progress = [&] {
    progress_seen = true;
    idle_deadline = std::max(idle_deadline, now() + COMPILE_IDLE_LIMIT);
  };

  for (;;) {
    if (now() >= idle_deadline || now() >= hard_deadline) {
      result.outcome = CompileOutcome::time_limit;
      break;
    }
    if (check_error_box(0.05)) {
      result.outcome = CompileOutcome::error_box;
      break;
    }
    if (const Busy busy = find_busy_window(pid); busy.hwnd) {
      note_progress();
      if (busy.hwnd != last_busy) {
        last_busy = busy.hwnd;
        _slog(prefix(w.n) + "progress window (" + busy.reason +
              ") hwnd=" + detail::handle_text(busy.hwnd));
      }
      sleep(0.2);
      continue;
    }
    if (const Hwnd end = find_end_dialog()) {
      const auto [progress, text] = _dlg_children_probe(end);
      if (progress || contains_any(text, END_DIALOG_BUSY_TEXTS)) {
        note_progress();
        sleep(0.2);
        continue;
      }
      if (plat().is_window_visible(end))
        _slog(prefix(w.n) + "info_dlg found hwnd=" + detail::handle_text(end) +
              " text=" + detail::prefix_chars(text, 60));
      else
        _slog(prefix(w.n) + "info_dlg(hidden) found hwnd=" + detail::handle_text(end));
      result.end_dialog_confirmed = true;
      close_end_dialog(end, true);
      result.outcome = CompileOutcome::success;
      break;
    }
    if (!last_dump || now() - *last_dump >= 3.0) {
      dump_compile_windows(w.n, std::to_string(std::lround(seconds())) + "s");
      last_dump = now();
    }
    if (!plat().is_window(w.sheet) && seconds() >= SILENT_FAIL_AFTER) {
      if (!progress_seen) {
        _slog(prefix(w.n) + "SILENT FAIL: sheet closed but no compile started (" +
              fixed(seconds(), 1) + "s)");
        dump_compile_windows(w.n, "silent-fail");
        result.outcome = CompileOutcome::silent_failure;
      } else if (has_fresh_output(w.pds_path, w.start_wall, w.outputs_before)) {
        _slog(prefix(w.n) + "progress done without info window, fresh artifacts OK");
        result.outcome = CompileOutcome::success;
      } else {
        _slog(prefix(w.n) + "progress done, no info window, no fresh artifacts");
        dump_compile_windows(w.n, "after-progress");
        result.outcome = CompileOutcome::no_result;
      }
      break;
    }
    sleep(0.03);
  }

  switch (result.outcome) {
    case CompileOutcome::silent_failure: clean_up_silent_failure(); break;
    case CompileOutcome::error_box: clean_up_error_box(w); break;
    case CompileOutcome::time_limit: clean_up_time_limit(w); break;
    case CompileOutcome::no_result: clean_up_no_result(w); break;
    case CompileOutcome::success: clean_up_success(w, pid, result.end_dialog_confirmed); break;
  }
  return result;
}

}  // namespace tramelo::core
