// Finding, reading and operating the CAD's windows by window messages alone:
// no keyboard or mouse input, and only windows of running HxPDS.exe processes
// are ever listed, so the tool's own windows and other programs' windows are
// never found, closed or clicked. Buttons are triggered by posting WM_COMMAND
// to their parent, so no CAD window is activated or raised.
//
// Nothing here raises or reports: a vanished window, a failed call or an
// inaccessible process gives 0, false or an empty list and the caller decides.
// Every wait goes through the platform's Clock.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_types.h"

namespace tramelo::core {

using platform::Hwnd;
using platform::Pid;

struct WindowEntry {
  Hwnd hwnd = 0;
  std::string title;       // 256-unit buffer, trimmed
  std::string class_name;  // 64-unit buffer
  bool visible = false;
};

struct ControlEntry {
  Hwnd hwnd = 0;
  std::string text;        // 512-unit buffer, trimmed
  std::string class_name;  // 64-unit buffer
  bool visible = false;
  int id = 0;
};

// IDs of every running process whose executable is "HxPDS.exe" (any case);
// empty when the process snapshot fails.
std::vector<Pid> hq_process_ids();

// ---- listing and finding (0 or empty when nothing matches) ----

// Top-level windows of the CAD's processes, top of the z-order first.
std::vector<WindowEntry> _yarn_enum_windows();
// Every descendant of `parent`, pages and containers included.
std::vector<ControlEntry> _yarn_enum_children(Hwnd parent);
// The main window with a document loaded: title holds "HqPDS" and "[".
Hwnd _yarn_find_hq_main();
// Top-level, non-child windows of those processes whose title begins "HqPDS".
std::vector<Hwnd> _find_hq_main_windows(const std::vector<Pid>& pids);
Hwnd _yarn_find_hq_compile_dialog(bool include_hidden = true);
Hwnd _yarn_find_window(const std::string& keyword, bool visible_only = true);
Hwnd find_window_with_title(const std::vector<std::string>& keywords,
                            const std::vector<std::string>& exclusions = {},
                            bool include_hidden = false);
Hwnd _find_hq_any();
// True once a window (hidden included) has a title with one of the keywords;
// at the timeout writes the window log and returns false.
bool wait_for_window(const std::vector<std::string>& keywords, double timeout = 30.0,
                     double interval = 0.5);
Hwnd find_child_button(Hwnd dialog, const std::vector<std::string>& texts);
Hwnd find_ok_button(Hwnd dialog);
// The combo box whose first items include both "H3" and "H3-2".
Hwnd _hq_find_combo_with_machine_items(Hwnd dialog);
// The check box labelled `label`, preferring visible over hidden pages and an
// exact check box over any button with that text over a text that contains it.
Hwnd _hq_find_check_by_text(Hwnd dialog, const std::string& label);
// (a visible progress bar exists, the descendants' texts joined with " | ",
// cut to 200 characters).
std::pair<bool, std::string> _dlg_children_probe(Hwnd dialog);

// ---- acting ----

bool _yarn_command_button(Hwnd button);
bool invoke_button_command(Hwnd dialog, const std::vector<std::string>& texts);
bool _hq_click_dialog_default(Hwnd box,
                              const std::vector<int>& preferred = {platform::IDOK,
                                                                   platform::IDYES});
int _hq_dismiss_popups(const std::vector<std::string>& excluded_titles = {"编译选项"},
                       double wait_seconds = 0.0);
int _yarn_close_dialogs(const std::vector<std::string>& title_keys, bool exact = false,
                        double timeout = 2.0, bool visible_only = false);
bool _yarn_wait_window_gone(Hwnd hwnd, double timeout = 5.0, bool invisible_ok = false);
bool bg_close_info_dialog(Hwnd dialog);
bool bg_fill_open_dialog(Hwnd dialog, const std::string& path);
// Sets machine type (empty: unchanged), width and needle pitch (absent:
// unchanged) and the "编译为CNT" box in the compile options sheet. A machine
// type missing from the list, a selection the list refused (CB_ERR) and a
// send the CAD never answered each give their own message; the last begins
// with MACHINE_SELECT_TIMEOUT.
inline constexpr const char* MACHINE_SELECT_TIMEOUT = "恒强无响应，机型选择超时: ";
std::pair<bool, std::string> _hq_set_compile_dialog_fields(Hwnd sheet, const std::string& machine,
                                                           std::optional<int> width,
                                                           std::optional<int> needle,
                                                           bool as_cnt = false,
                                                           double timeout = 15.0);
int _hide_hq_splash_once(const std::vector<Pid>& pids);
// Cell texts of a list view in another process, one list per row.
std::vector<std::vector<std::string>> _yarn_read_listview(Hwnd list_view);

}  // namespace tramelo::core
