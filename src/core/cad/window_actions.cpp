// Operating the CAD's windows: buttons, boxes, closing, the file dialog and
// the compile options sheet.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "core/config/app_config.h"
#include "core/cad/window_toolkit.h"
#include "core/cad/window_util.h"

namespace tramelo::core {

using namespace platform;
using detail::plat;

// Posts the click as WM_COMMAND to the button's parent, with the control ID and BN_CLICKED in
// wParam, and falls back to the button itself when it has no parent. The result only says whether
// the post was accepted. The CAD handles the message later, so a caller that needs the effect has
// to wait for it.
bool _yarn_command_button(Hwnd button) {
  if (button == 0) return false;
  const int id = plat().get_dlg_ctrl_id(button);
  if (id <= 0) return plat().post_message(button, WM_COMMAND, 0, static_cast<LParam>(button));
  const Hwnd parent = plat().get_parent(button);
  return detail::post_command(parent ? parent : button, id, BN_CLICKED, button);
}

// The command goes to `dialog` itself, even when the button sits deeper in a page or container.
// True means a button with a usable ID was found and the command was posted; the post's own result
// is not looked at.
bool invoke_button_command(Hwnd dialog, const std::vector<std::string>& texts) {
  const Hwnd button = find_child_button(dialog, texts);
  if (button == 0) return false;
  const int id = plat().get_dlg_ctrl_id(button);
  if (id <= 0) return false;  // a bare IDOK with no control would be a different command
  detail::post_command(dialog, id, BN_CLICKED, button);
  return true;
}

// The first ID in `preferred` wins wherever its button stands in the child order. With {IDOK,
// IDYES}, a box listing Yes and then OK first takes Yes, then replaces it with OK and stops; a
// Yes/No box ends with Yes. Among IDs after the first, the last matching child is kept, so a list
// of three or more is not a strict ranking.
bool _hq_click_dialog_default(Hwnd box, const std::vector<int>& preferred) {
  if (box == 0 || preferred.empty()) return false;
  Hwnd target = 0;
  int target_id = 0;
  for (const auto& c : _yarn_enum_children(box)) {
    if (!c.visible || !detail::contains(c.class_name, "Button")) continue;
    if (std::find(preferred.begin(), preferred.end(), c.id) == preferred.end()) continue;
    target = c.hwnd;
    target_id = c.id;
    if (c.id == preferred.front()) break;
  }
  if (target == 0) return false;
  detail::post_command(box, target_id, BN_CLICKED, target);
  return true;
}

// Makes one pass over the CAD's standard dialogs (class #32770). Untitled ones are skipped, and
// excluded titles must match in full. The count is of boxes a command was posted to, not of boxes
// that have closed; a box that opens in reply needs another call.
int _hq_dismiss_popups(const std::vector<std::string>& excluded_titles, double wait_seconds) {
  if (wait_seconds > 0) detail::sleep(wait_seconds);
  int answered = 0;
  for (const auto& w : _yarn_enum_windows()) {
    if (!w.visible || w.class_name != "#32770" || w.title.empty() || w.title == "HqPDS") continue;
    if (std::find(excluded_titles.begin(), excluded_titles.end(), w.title) !=
        excluded_titles.end())
      continue;
    // A box with neither an OK nor a Yes button is left open and not counted.
    if (_hq_click_dialog_default(w.hwnd, {IDOK, IDYES})) ++answered;
  }
  return answered;
}

// Works in rounds: list the matching windows, cancel the new ones, wait, then send WM_CLOSE to
// those still there. The result counts the distinct handles that matched, whether or not they
// closed. The deadline is tested only between rounds, so a call can run about a second past
// `timeout`, and a timeout of 0 does nothing.
int _yarn_close_dialogs(const std::vector<std::string>& title_keys, bool exact, double timeout,
                        bool visible_only) {
  auto& clock = plat().clock();
  const double deadline = clock.now() + timeout;
  std::set<Hwnd> matched;
  std::set<Hwnd> cancelled;
  const auto title_matches = [&](const std::string& title) {
    // title_has_any() keeps the main window out unless a keyword names it, so a document called
    // "Compile" does not get the CAD itself closed.
    if (!exact) return detail::title_has_any(title, title_keys);
    return std::find(title_keys.begin(), title_keys.end(), title) != title_keys.end();
  };
  while (clock.now() < deadline) {
    std::vector<Hwnd> current;
    for (const auto& w : _yarn_enum_windows())
      if ((!visible_only || w.visible) && title_matches(w.title)) current.push_back(w.hwnd);
    if (current.empty()) break;
    for (Hwnd h : current) {
      matched.insert(h);
      // IDCANCEL goes to a handle once per call, however many rounds it survives; later rounds
      // only repeat WM_CLOSE for it. A dialog that first appears in a later round still gets its
      // own IDCANCEL.
      if (cancelled.insert(h).second) plat().post_message(h, WM_COMMAND, IDCANCEL, 0);
    }
    const auto all_gone = [&] {
      return std::none_of(current.begin(), current.end(),
                          [](Hwnd h) { return plat().is_window(h); });
    };
    // Ends early once the windows listed in this round are destroyed. A merely hidden one still
    // counts as present here.
    wait_until(clock, all_gone, 0.8, 0.05);
    // Some dialogs ignore IDCANCEL; WM_CLOSE reaches those.
    for (Hwnd h : current)
      if (plat().is_window(h)) plat().post_message(h, WM_CLOSE, 0, 0);
    // The pause comes before the next listing, so that dialogs opened by the closing of others can
    // be picked up.
    clock.sleep(0.2);
  }
  return static_cast<int>(matched.size());
}

// A destroyed window counts as gone in either mode. With `invisible_ok` a hidden one does too, for
// dialogs that the CAD hides and keeps for reuse.
bool _yarn_wait_window_gone(Hwnd hwnd, double timeout, bool invisible_ok) {
  return wait_until(
      plat().clock(),
      [&] {
        if (!plat().is_window(hwnd)) return true;
        return invisible_ok && !plat().is_window_visible(hwnd);
      },
      timeout, 0.05);
}

// Tries IDCANCEL first, then a button with a known label, then IDCANCEL once more. The last
// attempt is not followed by a check, so true does not prove that the dialog is gone.
bool bg_close_info_dialog(Hwnd dialog) {
  plat().post_message(dialog, WM_COMMAND, IDCANCEL, 0);
  detail::sleep(0.2);
  if (!plat().is_window(dialog)) return true;
  // The order of these labels gives no priority: the first button in child order whose text
  // contains one of them is pressed.
  if (invoke_button_command(dialog, {"取消", "确定", "关闭", "OK", "是", "Cancel", "Close"})) {
    detail::sleep(0.2);
    if (!plat().is_window(dialog)) return true;
  }
  plat().post_message(dialog, WM_COMMAND, IDCANCEL, 0);
  return true;
}

// Puts the path in the dialog's edit field and confirms with IDOK. False means only that no field
// was found. A dialog that stays open, as after a rejected path, still gives true and shows up in
// the log, so the caller has to check that the file was loaded.
bool bg_fill_open_dialog(Hwnd dialog, const std::string& path) {
  Hwnd field = plat().get_dlg_item(dialog, 1148);
  // When no direct child has the ID, the first edit control among all descendants is taken
  // instead.
  if (field == 0) {
    for (const auto& c : _yarn_enum_children(dialog))
      if (ascii_lower(c.class_name) == "edit") {
        field = c.hwnd;
        break;
      }
  }
  if (field == 0) return false;
  const LResult set = detail::send_text(field, path);
  detail::sleep(0.3);
  // The text read back is for the log only; it is not compared with `path`.
  const std::string readback = detail::get_text_message(field, 1024);
  _slog("cop open-dialog fill dlg=" + detail::handle_text(dialog) +
        " edit=" + detail::handle_text(field) + " setret=" + std::to_string(set) +
        " readback=\"" + readback + "\"");
  // Posted rather than sent, so this thread does not block while the CAD opens the file or shows a
  // message box.
  plat().post_message(dialog, WM_COMMAND, IDOK, 0);
  const double start = detail::now();
  detail::sleep(0.2);
  // With the 0.2 s pause before it, this allows about 4 s. A hidden dialog counts as closed, as
  // does a destroyed one.
  if (wait_until(plat().clock(), [&] { return !plat().is_window_visible(dialog); }, 3.8, 0.2)) {
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.1f", detail::now() - start);
    _slog(std::string("cop open-dialog closed after ") + secs + "s");
    return true;
  }
  _slog("cop open-dialog STILL VISIBLE after IDOK (path possibly rejected)");
  return true;
}

namespace {

// The first descendant with this control ID, pages included (GetDlgItem only
// sees direct children).
Hwnd descendant_with_id(Hwnd parent, int id) {
  for (Hwnd h : plat().enum_child_windows(parent))
    if (plat().get_dlg_ctrl_id(h) == id) return h;
  return 0;
}

// Looks for the list by its items first, then by control ID. The fallback asks for at least 10
// items, so a list that is still empty or barely filled gives 0 and the caller's wait goes on
// polling.
Hwnd find_machine_combo(Hwnd sheet) {
  if (const Hwnd combo = _hq_find_combo_with_machine_items(sheet)) return combo;
  for (const auto& c : _yarn_enum_children(sheet))
    if (c.id == 3259 && detail::contains(c.class_name, "ComboBox") &&
        plat().send_message(c.hwnd, CB_GETCOUNT, 0, 0) >= 10)
      return c.hwnd;
  return 0;
}

// Why a send to a control got no answer (the CAD's window thread hung or
// refused it); none when it was answered.
std::optional<std::string> unanswered(const std::string& what) {
  // Has to run right after the send it reports on, because another platform call in between may
  // replace the last error.
  const std::uint32_t error = plat().last_error();
  if (error == ERROR_SUCCESS) return std::nullopt;
  return what + "的消息未送达（错误 " + std::to_string(error) + "）";
}

// Enters a number; the failure text, or none when it was entered.
std::optional<std::string> set_number_field(Hwnd sheet, int id, int value, const std::string& name) {
  // Waits up to 6 s, as the control may not exist yet when the sheet first shows.
  const Hwnd edit = wait_until(
      plat().clock(), [&] { return descendant_with_id(sheet, id); }, 6.0, 0.2);
  if (edit == 0) return "编译选项窗口中未找到" + name + "输入框";
  detail::send_text(edit, std::to_string(value));
  if (auto failed = unanswered(name)) return failed;
  // Notifies the sheet directly, even when the edit sits on a page inside it. The answer to this
  // send is not checked.
  detail::send_command(sheet, id, EN_CHANGE, edit);
  return std::nullopt;
}

// The box's state; none when the send got no answer, which says nothing
// about the box (it is not "unchecked").
std::optional<LResult> check_state(Hwnd box) {
  const LResult state = plat().send_message(box, BM_GETCHECK, 0, 0);
  if (plat().last_error() != ERROR_SUCCESS) return std::nullopt;
  return state;
}

// The text for a send to the machine list that got no answer: the CAD's
// window thread did not take it in time (hung) or refused it.
std::optional<std::string> send_failure(std::uint32_t error, const std::string& machine) {
  // A timeout gets its own prefix so that callers can tell a hung CAD from a refused send, which
  // reports the error number instead.
  if (error == ERROR_SUCCESS) return std::nullopt;
  if (error == ERROR_TIMEOUT) return MACHINE_SELECT_TIMEOUT + machine;
  return "选择机型 " + machine + " 的消息未送达（错误 " + std::to_string(error) + "）";
}

// BM_SETCHECK changes the mark without telling the parent, so this sends the BN_CLICKED that a
// real click would cause. It goes to the box's own parent, which may be a page rather than the
// sheet.
void click_check(Hwnd sheet, Hwnd box) {
  const Hwnd parent = plat().get_parent(box);
  detail::send_command(parent ? parent : sheet, plat().get_dlg_ctrl_id(box), BN_CLICKED, box);
}

}  // namespace

// Works in a fixed order: machine, width, needle pitch, CNT box. The first failure returns at once
// and leaves the fields already set as they are. The sheet is not confirmed here. `timeout` covers
// only the wait for the machine list; the other controls have their own limits.
std::pair<bool, std::string> _hq_set_compile_dialog_fields(Hwnd sheet, const std::string& machine,
                                                           std::optional<int> width,
                                                           std::optional<int> needle,
                                                           bool as_cnt, double timeout) {
  auto& clock = plat().clock();
  if (!machine.empty()) {
    // The CAD fills its machine list some time after the sheet shows.
    const Hwnd combo = wait_until(clock, [&] { return find_machine_combo(sheet); }, timeout, 0.25);
    if (combo == 0) return {false, "编译选项窗口机型列表未加载"};
    // Finds the first item that begins with the text, ignoring case ("H3"
    // may land on "H3-2"; the engine's persistence check catches that), then
    // selects it. Two sends rather than CB_SELECTSTRING, whose CB_ERR would
    // say "not found" also when the CAD never answered.
    std::u16string text = to_u16(machine);
    // The message carries only the address of `text`, so the string has to outlive the send. A
    // start index of -1 makes the search begin at the first item.
    const LResult index = plat().send_message(combo, CB_FINDSTRING, static_cast<WParam>(-1),
                                              detail::local_ptr(text.c_str()));
    // Checked before `index`, because a send that got no answer may leave 0 there, which would
    // read as a match on the first item.
    if (const auto failed = send_failure(plat().last_error(), machine)) return {false, *failed};
    if (index < 0) return {false, "机型列表中没有 " + machine};
    const LResult selected =
        plat().send_message(combo, CB_SETCURSEL, static_cast<WParam>(index), 0);
    if (const auto failed = send_failure(plat().last_error(), machine)) return {false, *failed};
    if (selected == CB_ERR) return {false, "机型列表未能选中 " + machine};
    // CB_SETCURSEL does not notify the parent, so without this the list would show the machine
    // while the sheet had not reacted to it.
    detail::send_command(sheet, plat().get_dlg_ctrl_id(combo), CBN_SELCHANGE, combo);
    clock.sleep(0.5);
  }
  if (width)
    if (auto failed = set_number_field(sheet, 3026, *width, "针板宽度")) return {false, *failed};
  if (needle)
    if (auto failed = set_number_field(sheet, 3047, *needle, "针板针距")) return {false, *failed};

  const std::string label = "编译为CNT";
  const auto find_box = [&] { return _hq_find_check_by_text(sheet, label); };
  if (as_cnt) {
    const Hwnd box = wait_until(clock, find_box, 6.0, 0.2);
    if (box == 0) return {false, "编译选项窗口中未找到“" + label + "”复选框"};
    const auto state = check_state(box);
    // Relies on the last error still being the one check_state() saw; with no platform call in
    // between, unanswered() has a text to give.
    if (!state) return {false, *unanswered("“" + label + "”复选框")};
    // A box in the third, indeterminate state (2) is set as well.
    if (*state != 1) {
      plat().send_message(box, BM_SETCHECK, 1, 0);
      if (auto failed = unanswered("“" + label + "”复选框")) return {false, *failed};
      click_check(sheet, box);
      clock.sleep(0.15);
      const auto after = check_state(box);
      if (!after) return {false, *unanswered("“" + label + "”复选框")};
      // The sheet's click handler may have changed the mark back. It is set again without a second
      // notification, which could flip it once more.
      if (*after != 1) plat().send_message(box, BM_SETCHECK, 1, 0);
    }
  } else {
    // When CNT is not wanted, a missing box is no failure, as there is nothing to clear; hence the
    // shorter wait of 2 s instead of 6 s.
    const Hwnd box = wait_until(clock, find_box, 2.0, 0.2);
    if (box != 0) {
      const auto state = check_state(box);
      if (!state) return {false, *unanswered("“" + label + "”复选框")};
      if (*state != 0) {
        plat().send_message(box, BM_SETCHECK, 0, 0);
        if (auto failed = unanswered("“" + label + "”复选框")) return {false, *failed};
        click_check(sheet, box);
        clock.sleep(0.15);
      }
    }
  }
  clock.sleep(0.25);
  return {true, "ok"};
}

// One pass that hides the CAD's splash windows and returns how many it hid. Windows already hidden
// are not counted, so repeated calls give 0 once nothing new has appeared. IDs in `pids` that no
// longer belong to a running CAD are dropped first.
int _hide_hq_splash_once(const std::vector<Pid>& pids) {
  int hidden = 0;
  const auto cad = detail::live_cad_pids(pids);
  if (cad.empty()) return hidden;
  for (Hwnd h : plat().enum_windows()) {
    const Pid pid = plat().get_window_thread_process_id(h).second;
    if (std::find(cad.begin(), cad.end(), pid) == cad.end()) continue;
    if (static_cast<std::uint64_t>(plat().get_window_long(h, GWL_STYLE)) & WS_CHILD) continue;
    const std::string cls = detail::class_name(h);
    // A plain dialog counts as a splash only when its title is exactly "Dialog", which leaves the
    // CAD's titled dialogs alone.
    const bool splash = detail::starts_with(cls, "FakeWnd") ||
                        (cls == "#32770" && detail::window_text(h, 256) == "Dialog");
    if (!splash || !plat().is_window_visible(h)) continue;
    plat().show_window(h, SW_HIDE);
    ++hidden;
  }
  return hidden;
}

}  // namespace tramelo::core
