/*
 * Polls the CAD's windows after the OK press until one compile has an outcome, then runs that
 * outcome's clean-up. The find functions classify a window listing by title, class and child
 * contents, and the order in which Watcher::poll asks them decides which sign wins. Deadlines,
 * hang time and the memory of seen progress live in the Watcher, so each compile needs a new one.
 * The caller must record the output stamps and the open error boxes before pressing OK, since the
 * poll compares against both.
 */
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
using compile_log::prefix;
using detail::contains_any;
using detail::now;
using detail::plat;
using detail::sleep;

namespace {

const std::vector<std::string> END_TITLES = {"编译信息", "编译完成", "完成编译"};
// These exclude a window as an end dialog and as a busy window alike: "批量编译进度" contains "进度" but
// is not taken for progress.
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
// Shorter than END_DIALOG_BUSY_TEXTS by "进度": in the grace wait after a success, an end dialog
// that merely mentions that word can still be closed.
const std::vector<std::string> GRACE_BUSY_TEXTS = {"正在编译", "正在处理", "编译中"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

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

using Windows = std::vector<WindowEntry>;

// The main window is never a progress, end or error window, whatever file
// name its title carries.
bool dialog_title_has(const WindowEntry& w, const std::vector<std::string>& words) {
  return !detail::is_main_title(w.title) && contains_any(w.title, words);
}

// Two passes over the same listing: titles first, which needs no look inside a window, then the
// child contents of what is left. A titled progress window therefore wins over an untitled dialog
// listed before it.
Busy find_busy_window(Pid pid, const Windows& windows) {
  for (const auto& w : windows)
    if (dialog_title_has(w, BUSY_TITLES) && !contains_any(w.title, END_EXCLUSIONS) &&
        belongs(w.hwnd, pid))
      return {w.hwnd, "progress-title"};
  for (const auto& w : windows) {
    if (!belongs(w.hwnd, pid) || detail::is_main_title(w.title) ||
        contains_any(w.title, END_EXCLUSIONS))
      continue;
    const std::string cls_lower = ascii_lower(w.class_name);
    // Windows of these classes are passed over before the probe, so a progress bar embedded in one
    // of them does not count as a running compile.
    if (detail::starts_with(cls_lower, "qt") || detail::starts_with(w.class_name, "Afx:")) continue;
    const auto [progress, text] = _dlg_children_probe(w.hwnd);
    if (progress) return {w.hwnd, "progressbar-dialog"};
    // A progress bar is enough in any class that got this far, but busy words count only in a
    // standard dialog ("#32770"), since other windows may show such text for their own reasons.
    if (w.class_name == "#32770" && contains_any(text, BUSY_TEXTS))
      return {w.hwnd, "compile-static-text"};
  }
  return {};
}

// Takes a new listing on each call, which the clean-up waits need: they watch for windows to
// appear or go, and the listing of the last poll would never change.
Busy find_busy_window(Pid pid) { return find_busy_window(pid, _yarn_enum_windows()); }

// Goes from the most specific title to the least. A window titled "编译信息" anywhere in the listing
// wins over one titled "Information", and a title with just "信息" is considered last. The two
// general words carry longer exclusion lists because many windows other than an end dialog can
// bear them.
Hwnd find_end_dialog(const Windows& windows) {
  static const auto info_exclusions = joined(END_EXCLUSIONS, {"Cv", "Pds", "HxPDS", "HqPDS"});
  static const auto xinxi_exclusions = joined(END_EXCLUSIONS, {"编译选项", "设置", "版本"});
  for (const auto& w : windows)
    if (dialog_title_has(w, END_TITLES) && !contains_any(w.title, END_EXCLUSIONS)) return w.hwnd;
  for (const auto& w : windows)
    if (dialog_title_has(w, {"Information"}) && !contains_any(w.title, info_exclusions))
      return w.hwnd;
  for (const auto& w : windows)
    if (dialog_title_has(w, {"信息"}) && !contains_any(w.title, xinxi_exclusions)) return w.hwnd;
  return 0;
}

Hwnd find_end_dialog() { return find_end_dialog(_yarn_enum_windows()); }

bool is_error_box(const WindowEntry& w) {
  return !w.title.empty() && !contains_any(w.title, ERROR_EXCLUSIONS) &&
         dialog_title_has(w, ERROR_TITLES);
}

// The first error box not in `ignored`.
Hwnd find_error_box(const Windows& windows, const std::vector<Hwnd>& ignored = {}) {
  for (const auto& w : windows)
    if (is_error_box(w) && std::find(ignored.begin(), ignored.end(), w.hwnd) == ignored.end())
      return w.hwnd;
  return 0;
}

Hwnd find_error_box() { return find_error_box(_yarn_enum_windows()); }

// Whether an end dialog's contents still say the compile is running.
bool end_dialog_busy(Hwnd dialog, const std::vector<std::string>& texts) {
  const auto [progress, text] = _dlg_children_probe(dialog);
  return progress || contains_any(text, texts);
}

// Tries up to three times, checking after each of the first two whether the window still exists:
// the usual close, the same again, then a posted IDCANCEL. The pauses give the CAD time to act on
// the message before the check.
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

// Answers a box with its affirmative button, or IDOK and then IDCANCEL when
// it has none we know.
void answer_box(Hwnd box) {
  if (invoke_button_command(box, {"确定", "OK", "是"})) return;
  plat().post_message(box, WM_COMMAND, IDOK, 0);
  sleep(0.2);
  if (plat().is_window(box)) plat().post_message(box, WM_COMMAND, IDCANCEL, 0);
}

// Converts to the system clock's epoch so that the result can be compared with the wall-clock
// start. If the conversion throws, the caller leaves that file out of the stamps.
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

// The poll has already answered the error box itself. This cancels what lies behind it, the first
// visible window with one of these titles or else the main window, and then gives a follow-up box
// one second to appear and be answered.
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

// Logs the sheet's state before anything is touched, then confirms one window after a pause: the
// compile dialog if found, else an information window, else the sheet. IDOK is posted only when no
// known button could be pressed.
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

// `confirmed` goes both ways: true skips the grace wait, and an end dialog found during that wait
// sets it, which the caller sees in its result.
void clean_up_success(const CompileWatch& w, Pid pid, bool& confirmed) {
  if (!confirmed) {
    // The end dialog of a compile that ended by files alone may still show
    // up a moment later; close it now rather than let it block the next file.
    sleep(0.2);
    const Hwnd end = wait_until(
        plat().clock(),
        [&] {
          // While a busy window is up, any end dialog is left alone; closing it now could hit a
          // compile that is still running.
          if (find_busy_window(pid).hwnd) return Hwnd{0};
          const Hwnd found = find_end_dialog();
          return found && !end_dialog_busy(found, GRACE_BUSY_TEXTS) ? found : Hwnd{0};
        },
        5.8, 0.2);
    if (end) {
      _slog(prefix(w.n) + "info_dlg found in grace hwnd=" + detail::handle_text(end));
      confirmed = true;
      close_end_dialog(end, false);
    }
  }
  // Lets remaining progress windows go before the next file starts. The result is not used: after
  // 10 seconds the success stands even if one is still there.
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

// Handles are gathered from one listing before any box is answered, so an answer that closes or
// opens windows cannot disturb the loop. The returned list serves to ignore boxes that stay open.
std::vector<Hwnd> answer_open_error_boxes() {
  std::vector<Hwnd> boxes;
  for (const auto& w : _yarn_enum_windows())
    if (w.visible && is_error_box(w)) boxes.push_back(w.hwnd);
  for (Hwnd box : boxes) answer_box(box);
  return boxes;
}

bool check_error_box(double t) {
  const Hwnd box = wait_until(plat().clock(), [] { return find_error_box(); }, t, 0.3);
  if (box == 0) return false;
  answer_box(box);
  sleep(0.5);
  return true;
}

// Names are compared and stored in lower case, so for "Front.pds" both "FRONT.HCD" and "front.hcd"
// are found under the key "front.hcd". A folder that cannot be opened gives an empty map, and a
// file whose time cannot be read is left out.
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

// With a start at 1000 and the tolerance of 2, a stamp of 997.5 is too old while 998.5 passes the
// first test. It then counts only if `before` has no such name or another time for it. Exact
// comparison works because both stamps come from the same conversion.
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
      // Untitled dialogs with neither text nor progress bar would only fill the log line.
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

namespace {

// One compile's watch, polled until it reaches an outcome. Each poll looks
// once at the CAD's windows; progress pushes the idle deadline on.
class Watcher {
 public:
  // Both deadlines count from the OK press and not from the creation of the Watcher, so time the
  // caller spends in between is part of the limits.
  explicit Watcher(const CompileWatch& w)
      : w_(w), pid_(main_pid(w.main_window)), idle_deadline_(w.start + COMPILE_IDLE_LIMIT),
        hard_deadline_(w.start + COMPILE_HARD_LIMIT) {}

  // The order matters. An error box ends the compile even with a progress window still open, and a
  // busy window outranks an end dialog, so a dialog shown early does not count as success. What
  // the closed sheet left behind is judged only when no window says anything. An empty result
  // means poll again.
  std::optional<CompileOutcome> poll() {
    if (now() >= idle_deadline_ || now() >= hard_deadline_) return CompileOutcome::time_limit;
    if (hung_too_long()) return CompileOutcome::time_limit;
    // One listing of the CAD's windows per pass: a process snapshot costs
    // the CAD time on a weak shop computer.
    const Windows windows = _yarn_enum_windows();
    if (const Hwnd box = find_error_box(windows, w_.boxes_before)) {
      answer_box(box);
      sleep(0.5);
      return CompileOutcome::error_box;
    }
    if (busy_window_seen(windows)) return std::nullopt;
    if (const Hwnd end = find_end_dialog(windows)) return end_dialog_seen(end);
    dump_every_3s();
    // The 12 seconds run from the OK press, not from the closing of the sheet: a sheet that goes
    // at second 20 is judged in that same poll. While the sheet exists, this branch is never
    // taken.
    if (!plat().is_window(w_.sheet) && seconds() >= SILENT_FAIL_AFTER) return sheet_gone();
    return std::nullopt;
  }

  Pid pid() const { return pid_; }
  bool end_dialog_confirmed = false;
  bool cad_hung = false;

 private:
  double seconds() const { return now() - w_.start; }

  void note_progress() {
    progress_seen_ = true;
    // Progress at second 50 moves the idle deadline from 60 to 110 seconds after the start. The
    // hard deadline of 900 is never moved, so a progress window that stays forever still ends in a
    // time-out.
    idle_deadline_ = std::max(idle_deadline_, now() + COMPILE_IDLE_LIMIT);
  }

  // The CAD's window thread stopped taking messages and stayed so.
  bool hung_too_long() {
    // Without a main window the sheet is tested instead. A single poll that finds the window
    // responding clears the start time, so only an unbroken hang of 10 seconds counts.
    const Hwnd target = w_.main_window ? w_.main_window : w_.sheet;
    if (target == 0 || !plat().is_hung_app_window(target)) {
      hung_since_.reset();
      return false;
    }
    if (!hung_since_) hung_since_ = now();
    if (now() - *hung_since_ < HUNG_LIMIT) return false;
    _slog(prefix(w_.n) + "CAD not responding for " + fixed(now() - *hung_since_, 1) + "s");
    cad_hung = true;
    return true;
  }

  bool busy_window_seen(const Windows& windows) {
    const Busy busy = find_busy_window(pid_, windows);
    if (!busy.hwnd) return false;
    note_progress();
    // last_busy_ serves the log alone: a window polled every 0.3 seconds is written once, and
    // again only after another busy window was seen in between.
    if (busy.hwnd != last_busy_) {
      last_busy_ = busy.hwnd;
      _slog(prefix(w_.n) + "progress window (" + busy.reason +
            ") hwnd=" + detail::handle_text(busy.hwnd));
    }
    return true;
  }

  std::optional<CompileOutcome> end_dialog_seen(Hwnd end) {
    const auto [progress, text] = _dlg_children_probe(end);
    // An end dialog that still reports work counts as progress: it extends the idle deadline and
    // is left open for a later poll.
    if (progress || contains_any(text, END_DIALOG_BUSY_TEXTS)) {
      note_progress();
      return std::nullopt;
    }
    if (plat().is_window_visible(end))
      _slog(prefix(w_.n) + "info_dlg found hwnd=" + detail::handle_text(end) +
            " text=" + detail::prefix_chars(text, 60));
    else
      _slog(prefix(w_.n) + "info_dlg(hidden) found hwnd=" + detail::handle_text(end));
    // Tells clean_up_success that the dialog was already seen and closed, so it can skip the grace
    // wait.
    end_dialog_confirmed = true;
    close_end_dialog(end, true);
    return CompileOutcome::success;
  }

  void dump_every_3s() {
    if (last_dump_ && now() - *last_dump_ < 3.0) return;
    dump_compile_windows(w_.n, std::to_string(std::lround(seconds())) + "s");
    last_dump_ = now();
  }

  // The sheet closed long enough ago: what the compile left decides.
  CompileOutcome sheet_gone() {
    // With no progress ever seen the output files are not consulted; they decide only between
    // success and no_result once a compile is known to have run.
    if (!progress_seen_) {
      _slog(prefix(w_.n) + "SILENT FAIL: sheet closed but no compile started (" +
            fixed(seconds(), 1) + "s)");
      dump_compile_windows(w_.n, "silent-fail");
      return CompileOutcome::silent_failure;
    }
    if (has_fresh_output(w_.pds_path, w_.start_wall, w_.outputs_before)) {
      _slog(prefix(w_.n) + "progress done without info window, fresh artifacts OK");
      return CompileOutcome::success;
    }
    _slog(prefix(w_.n) + "progress done, no info window, no fresh artifacts");
    dump_compile_windows(w_.n, "after-progress");
    return CompileOutcome::no_result;
  }

  // Held by reference: the CompileWatch must outlive the Watcher, as it does in
  // wait_compile_completion.
  const CompileWatch& w_;
  const Pid pid_;
  double idle_deadline_;
  const double hard_deadline_;
  bool progress_seen_ = false;
  Hwnd last_busy_ = 0;
  std::optional<double> last_dump_;
  std::optional<double> hung_since_;
};

}  // namespace

CompletionResult wait_compile_completion(const CompileWatch& w) {
  Watcher watcher(w);
  // The hard limit bounds the wait; the poll itself reports it (and the
  // idle limit) as a time-out, one interval past the deadline at most.
  const auto outcome = wait_until(
      plat().clock(), [&] { return watcher.poll(); }, COMPILE_HARD_LIMIT + 1.0, 0.3);
  CompletionResult result;
  // silent_failure is the enum's zero value, so it is the optional and not the value that tells an
  // outcome from none. If the wait itself runs out, the result is a time-out.
  result.outcome = outcome.value_or(CompileOutcome::time_limit);
  result.end_dialog_confirmed = watcher.end_dialog_confirmed;
  result.cad_hung = watcher.cad_hung;

  switch (result.outcome) {
    case CompileOutcome::silent_failure: clean_up_silent_failure(); break;
    case CompileOutcome::error_box: clean_up_error_box(w); break;
    case CompileOutcome::time_limit:
      // A hung CAD takes nothing we post; the caller ends it.
      if (!result.cad_hung) clean_up_time_limit(w);
      break;
    case CompileOutcome::no_result: clean_up_no_result(w); break;
    case CompileOutcome::success:
      // The flag is passed by reference, so an end dialog that turns up late still reaches the
      // caller as confirmed.
      clean_up_success(w, watcher.pid(), result.end_dialog_confirmed);
      break;
  }
  return result;
}

}  // namespace tramelo::core
