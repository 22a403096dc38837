/*
 * Drives the CAD's compile sheet from outside by posting menu commands and button notifications,
 * then polling window titles to learn whether they took effect. The order is open_compile_sheet,
 * pick_compile_sheet, optionally import_scheme, then press_ok; the handle that pick_compile_sheet
 * returns is what the last two work on. Posting does not wait for the CAD, so a step that needs an
 * answer polls with a time limit. Nothing is kept between calls, and the number n serves only the
 * log lines.
 */
#include "core/compile/steps.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/config/app_config.h"
#include "core/cad/discovery.h"
#include "core/compile/log.h"
#include "core/cad/window_toolkit.h"
#include "core/cad/window_util.h"
#include "platform/text.h"

namespace tramelo::core::compile_steps {

using namespace platform;
using compile_log::flag;
using compile_log::prefix;
using compile_log::trace;
using detail::now;
using detail::plat;
using detail::sleep;

namespace {

// Read only for the log line in pick_compile_sheet; no step depends on it.
constexpr std::uint32_t WS_EX_NOACTIVATE = 0x08000000;


bool has_ex_style(Hwnd h, std::uint32_t bit) {
  return (static_cast<std::uint64_t>(plat().get_window_long(h, GWL_EXSTYLE)) & bit) != 0;
}

// Shows the window without activating it, so the user's foreground window keeps the focus. The
// pause is spent only when the window really had to be shown.
void show_if_hidden(Hwnd main, double pause) {
  if (!plat().is_window_visible(main) || plat().is_iconic(main)) {
    plat().show_window(main, SW_SHOWNOACTIVATE);
    sleep(pause);
  }
}

// Start-up boxes of the CAD ("Dialog") that keep it from loading the file.
void close_startup_boxes() {
  // Each box gets OK, then cancel, then WM_CLOSE, with a check in between so that a box already
  // gone receives nothing more. Title and class must match exactly, which spares other dialogs of
  // the standard class "#32770".
  for (const auto& w : _yarn_enum_windows()) {
    if (w.class_name != "#32770" || w.title != "Dialog") continue;
    plat().post_message(w.hwnd, WM_COMMAND, IDOK, 0);
    sleep(0.2);
    if (!plat().is_window(w.hwnd)) continue;
    plat().post_message(w.hwnd, WM_COMMAND, IDCANCEL, 0);
    sleep(0.2);
    if (plat().is_window(w.hwnd)) plat().post_message(w.hwnd, WM_CLOSE, 0, 0);
  }
}

bool sheet_exists() { return _yarn_find_hq_compile_dialog(true) != 0; }

// Gives 0 for a missing and for a disabled button alike, so press_ok can poll one value until the
// button is ready.
Hwnd enabled_ok_button(Hwnd sheet) {
  const Hwnd ok = find_ok_button(sheet);
  return ok && plat().is_window_enabled(ok) ? ok : 0;
}

// The control's own id goes into the notification; an id of 0, which Windows also returns on
// failure, is replaced by IDOK.
void post_ok(Hwnd sheet, Hwnd button) {
  int id = plat().get_dlg_ctrl_id(button);
  if (id == 0) id = IDOK;
  detail::post_command(sheet, id, BN_CLICKED, button);
}

// Any sign that the CAD reacted to OK: a progress, end or error window.
bool reaction_window() {
  return find_window_with_title({"编译信息", "编译完成", "进度", "错误", "信息"},
                                {"编译选项", "设置", "版本"}, true) != 0;
}

}  // namespace

Hwnd find_main_window() {
  if (const Hwnd h = _yarn_find_window("HqPDS", true)) return h;
  return _find_hq_any();
}

bool answer_startup_prompt() {
  Hwnd prompt = _yarn_find_window("是否恢复", false);
  if (prompt == 0) prompt = _yarn_find_window("提示", true);
  if (prompt == 0) return false;
  // The press stands left of the "||" below, so a further cancel button is still pressed after one
  // has succeeded.
  bool pressed = false;
  for (const auto& c : _yarn_enum_children(prompt))
    if (c.id == IDCANCEL && detail::contains(c.class_name, "Button"))
      pressed = _yarn_command_button(c.hwnd) || pressed;
  return pressed;
}

// Waits up to 30 s for the document in the main window's title, clearing
// what holds the load back on the way.
void wait_document_title(Hwnd main, int n) {
  // The result is not used: after 30 s without a title holding both brackets, open_compile_sheet
  // goes on and relies on its own retries.
  wait_until(
      plat().clock(),
      [&] {
        const std::string title = detail::window_text(main, 256);
        if (detail::contains(title, "[") && detail::contains(title, "]")) return true;
        // A CAD killed by the previous run asks whether to recover;
        // unanswered, it never loads the file.
        if (answer_startup_prompt()) _slog(prefix(n) + "startup prompt answered");
        close_startup_boxes();
        return false;
      },
      30.0, 0.5);
}

bool open_compile_sheet(int n) {
  const Hwnd main = find_main_window();
  if (main == 0) return false;
  wait_document_title(main, n);
  show_if_hidden(main, 0.3);
  // A sheet left over from before would satisfy sheet_exists at once, and the command posted next
  // would seem answered when it was not.
  if (sheet_exists()) _yarn_close_dialogs({"编译选项", "Compile"}, false, 1.5);

  plat().post_message(main, WM_COMMAND, CMD_COMPILE_OPTIONS, 0);
  trace(prefix(n) + "posted compile options command to main=" + detail::handle_text(main));
  if (wait_until(plat().clock(), sheet_exists, 2.0, 0.1)) return true;
  // The CAD may still be busy loading; ask again every 3.5 s until it answers.
  double asked = -1e9;
  // The first round posts at once because `asked` starts far in the past; later posts wait until a
  // poll finds 3.5 s gone. The round that posts still returns false, and a following one sees the
  // sheet.
  return wait_until(
      plat().clock(),
      [&] {
        if (sheet_exists()) return true;
        if (now() - asked >= 3.5) {
          show_if_hidden(main, 0.2);
          plat().post_message(main, WM_COMMAND, CMD_COMPILE_OPTIONS, 0);
          trace(prefix(n) + "compile options command again");
          asked = now();
        }
        return false;
      },
      40.0, 0.4);
}

// Polled for up to 6 s, because a window can exist before its OK button does. Visible windows are
// tried first, otherwise in enumeration order: with hidden A and visible B and C, of which only A
// and C have an OK button, the order is B, C, A and C is taken.
Hwnd pick_compile_sheet(int n) {
  const auto candidate = [] {
    std::vector<WindowEntry> found;
    for (const auto& w : _yarn_enum_windows())
      if (detail::title_has_any(w.title, {"编译选项", "Compile"})) found.push_back(w);
    std::stable_partition(found.begin(), found.end(), [](const WindowEntry& w) { return w.visible; });
    for (const auto& w : found)
      if (find_ok_button(w.hwnd)) return w.hwnd;
    return Hwnd{0};
  };
  const Hwnd sheet = wait_until(plat().clock(), candidate, 6.0, 0.25);
  if (sheet == 0) return 0;
  const bool visible = plat().is_window_visible(sheet);
  _slog(prefix(n) + "comp_hwnd=" + detail::handle_text(sheet) + " vis=" + flag(visible) +
        " topmost=" + flag(has_ex_style(sheet, WS_EX_TOPMOST)) +
        " noact=" + flag(has_ex_style(sheet, WS_EX_NOACTIVATE)));
  if (!visible) {
    // The show request is repeated on each look. The result only decides the log text; the sheet
    // is returned even if it stays hidden.
    const bool shown = wait_until(
        plat().clock(),
        [&] {
          plat().show_window(sheet, SW_SHOWNOACTIVATE);
          return plat().is_window_visible(sheet);
        },
        3.0, 0.2);
    _slog(prefix(n) + (shown ? "comp_hwnd now visible"
                             : "comp_hwnd still invisible after 3s, proceed anyway "
                               "(IDOK may not start compile)"));
  }
  return sheet;
}

void import_scheme(Hwnd sheet, const std::string& cop_file, const std::string& cop_path,
                   bool is_custom) {
  std::error_code ec;
  // A custom path that is empty or names no regular file does not end the import: control falls
  // through to the scheme list below and looks for cop_file there.
  if (is_custom && !cop_path.empty() &&
      std::filesystem::is_regular_file(plat().native_path(cop_path), ec)) {
    if (!invoke_button_command(sheet, {"导入"})) {
      for (const auto& c : _yarn_enum_children(sheet))
        if (c.id > 0 && detail::contains_ci(c.class_name, "button")) {
          detail::post_command(sheet, c.id, BN_CLICKED, c.hwnd);
          break;
        }
    }
    sleep(1.0);
    const std::vector<std::string> titles = {"打开", "选择", "Open"};
    // Without a file dialog after 8 s the import ends quietly; the caller gets no sign of it, as
    // the function returns nothing.
    if (!wait_for_window(titles, 8.0)) return;
    const Hwnd dialog = find_window_with_title(titles, {}, true);
    sleep(0.5);
    if (dialog && !bg_fill_open_dialog(dialog, cop_path))
      plat().post_message(dialog, WM_COMMAND, IDOK, 0);
    sleep(1.0);
    return;
  }
  // A system scheme: double-click it in the sheet's list, which the CAD
  // fills with the configuration folder's schemes in plain sorted order.
  std::vector<std::string> names = load_cop_files();
  std::sort(names.begin(), names.end());
  if (names.empty()) return;
  // The position in the sorted names serves as the row number in the CAD's list, so the sort must
  // match the CAD's. The files "b.cop", "A.cop" and "C.cop" sort to A, C, b, and cop_file "B.COP"
  // then gives 2, since the comparison ignores case.
  int target = -1;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (ascii_lower(names[i]) == ascii_lower(cop_file)) {
      target = static_cast<int>(i);
      break;
    }
  for (const auto& c : _yarn_enum_children(sheet)) {
    if (ascii_lower(c.class_name) != "listbox") continue;
    const LResult count = plat().send_message(c.hwnd, LB_GETCOUNT, 0, 0);
    // Keeps the row within the list: with 3 rows, 2 stays 2, while 3 or -1 (name not found)
    // becomes 0.
    const int select = target >= 0 && target < count ? target : 0;
    // Setting the selection by message does not notify the sheet, so the double-click is posted
    // separately. The selection is sent, not posted, and is therefore in place before the sheet
    // handles the double-click.
    plat().send_message(c.hwnd, LB_SETCURSEL, static_cast<WParam>(select), 0);
    detail::post_command(sheet, c.id, LBN_DBLCLK, c.hwnd);
    sleep(0.5);
    break;
  }
}

// True means that OK was posted, not that a compile started.
bool press_ok(Hwnd sheet, int n) {
  sleep(0.55);
  const Hwnd ok = wait_until(plat().clock(), [&] { return enabled_ok_button(sheet); }, 5.0, 0.2);
  _slog(prefix(n) + "invoke_button(确定) trigger=" + flag(ok != 0));
  if (ok == 0) return false;
  post_ok(sheet, ok);
  trace(prefix(n) + "OK posted to sheet=" + detail::handle_text(sheet));

  // A sheet that swallowed the first press shows no reaction at all.
  const auto reacted = [&] {
    // A sheet that is not visible counts as a reaction, so one that never became visible gets no
    // second press.
    return !plat().is_window(sheet) || !plat().is_window_visible(sheet) || reaction_window();
  };
  wait_until(plat().clock(), reacted, 1.5, 0.08);
  if (plat().is_window(sheet) && plat().is_window_visible(sheet) && !reaction_window()) {
    const Hwnd again = find_ok_button(sheet);
    if (again) post_ok(sheet, again);
    _slog(prefix(n) + "resend IDOK btn=" + flag(again != 0));
  }
  return true;
}

}  // namespace tramelo::core::compile_steps
