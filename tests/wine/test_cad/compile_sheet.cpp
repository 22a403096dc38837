// The "编译选项" sheet and what follows its OK: progress window, output files
// beside the pattern, the end dialog "编译信息" or an error box.
#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "cad.h"

#include <commctrl.h>

namespace hxpds {

namespace {

// The two "编译为CNT" boxes have separate IDs so that accept can ask for the one on the visible page.
// The hidden page's box is set when the sheet opens, but no code here reads it back.
constexpr int ID_CNT_HIDDEN = 3101;
constexpr int ID_CNT_VISIBLE = 3102;
constexpr int ID_SCHEME_LIST = 3300;
constexpr int ID_IMPORT = 3301;

// The machine list as the CAD fills it: "H3-2" comes before "H3".
const wchar_t* const MACHINES[] = {L"H1-1", L"H1-2", L"H1-3", L"H1-5", L"H2",   L"H2-2", L"H2-5",
                                   L"H2-6", L"H3-2", L"H3",   L"H3-5", L"H3-6", L"H4-1", L"H4"};

// Page that holds the live controls. open_compile_sheet sets it and sheet_proc clears it on
// WM_DESTROY. It is needed because GetDlgItem looks only at direct children, and the combo, edits
// and scheme list are children of the page, not of the sheet.
HWND g_visible_page = nullptr;
std::wstring g_scheme;  // last scheme loaded or imported (kept for inspection)

// Compares the last four characters without regard to case, so "A.COP" matches. Shorter names must
// be refused first: size() - 4 is unsigned and would wrap, and substr would then throw.
bool ends_with_cop(const std::wstring& name) {
  if (name.size() < 4) return false;
  std::wstring tail = name.substr(name.size() - 4);
  for (auto& c : tail) c = static_cast<wchar_t>(std::towlower(c));
  return tail == L".cop";
}

// Returns bare file names, not paths. A missing or unreadable folder gives an empty list, so the
// sheet still opens. The names are sorted because FindFirstFileW promises no particular order; the
// order is by character code, which puts "B.cop" before "a.cop".
std::vector<std::wstring> scheme_names() {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((exe_folder() + L"\\CfgFiles\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && ends_with_cop(fd.cFileName)) {
      names.emplace_back(fd.cFileName);
    }
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

// A folder counts as not existing, so typing a folder path into the open dialog does not close it.
bool file_exists(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The first call measures, the second fills. The length is passed explicitly, so no terminator is
// counted and the string has exactly n bytes. For empty text the call returns 0 and the result is
// empty.
std::string utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// The output starts with what the compile was given, so a test can check
// that the settings and the scheme reached the CAD; padding follows.
void write_file(const std::wstring& path, std::size_t size, bool as_cnt) {
  // CREATE_ALWAYS replaces the output of an earlier compile. Share mode 0 keeps other programs
  // from opening the file until CloseHandle, so none of them can read it half written. If the file
  // cannot be created, the function returns quietly and the compile goes on to its end dialog.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // The settings and g_scheme are read when the file is written, after the progress delay, while
  // as_cnt was fixed when OK was pressed.
  const MachineParams& p = state().params;
  std::string head = "HXPDS-TEST\r\nmachine=" + utf8(p.type) +
                     "\r\nwidth=" + std::to_string(p.width) +
                     "\r\npitch=" + std::to_string(p.pitch) +
                     "\r\ncnt=" + (as_cnt ? "1" : "0") + "\r\nscheme=" + utf8(g_scheme) + "\r\n";
  std::vector<char> data(head.begin(), head.end());
  // Padding only lengthens: a head of 80 bytes with size 4096 gets 4016 filler bytes, and a head
  // longer than size is written whole.
  if (data.size() < size) data.resize(size, '\x5a');
  DWORD written = 0;
  WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(h);
}

// Output beside the pattern with the same base name: ".HCD", or ".CNT" and
// ".PAT" when compiled as CNT.
void write_outputs(const std::wstring& pattern, bool as_cnt) {
  // Only the last extension is replaced: "C:\p\a.b.pds" gives the stem "C:\p\a.b" and the output
  // "C:\p\a.b.HCD".
  const auto dot = pattern.rfind(L'.');
  const std::wstring stem = dot == std::wstring::npos ? pattern : pattern.substr(0, dot);
  if (as_cnt) {
    write_file(stem + L".CNT", 4096, true);
    write_file(stem + L".PAT", 4096, true);
  } else {
    write_file(stem + L".HCD", 120000, false);
  }
}

// Procedure of the end dialog, whose close button carries IDCANCEL. The dialog runs on the main
// message loop rather than a modal one, so it ends with DestroyWindow and not EndDialog.
INT_PTR CALLBACK close_on_cancel_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if ((msg == WM_COMMAND && LOWORD(wparam) == IDCANCEL) || msg == WM_CLOSE) {
    DestroyWindow(hwnd);
    return TRUE;
  }
  return FALSE;
}

// IDCANCEL is accepted as well, although show_error_box creates only an IDOK button, so a cancel
// command sent by another program also closes the box.
INT_PTR CALLBACK error_box_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if ((msg == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) ||
      msg == WM_CLOSE) {
    DestroyWindow(hwnd);
    return TRUE;
  }
  return FALSE;
}

// Handles no command and no close request, so the progress window stays until the timer in
// run_compile destroys it. The two pages of the sheet use it too.
INT_PTR CALLBACK passive_proc(HWND, UINT msg, WPARAM, LPARAM) {
  return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// When visible is false the window and its controls are still created, only without WS_VISIBLE and
// without show_dialog. Another program can therefore find the dialog by enumerating windows
// although the user sees nothing.
void show_end_dialog(bool visible) {
  HWND dlg = create_dialog(state().main, L"编译信息",
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | (visible ? WS_VISIBLE : 0), 160,
                           60, close_on_cancel_proc);
  control(dlg, L"STATIC", L"编译完成：" + base_name(state().document), WS_VISIBLE, -1, 10, 10,
          200, 20);
  control(dlg, L"BUTTON", L"关闭", WS_VISIBLE | BS_PUSHBUTTON, IDCANCEL, 10, 40, 80, 24);
  if (visible) show_dialog(dlg);
}

void show_error_box() {
  HWND dlg = create_dialog(state().main, L"错误", WS_POPUP | WS_CAPTION | WS_VISIBLE, 160, 60,
                           error_box_proc);
  control(dlg, L"STATIC", L"花型数据有误，无法编译", WS_VISIBLE, -1, 10, 10, 200, 20);
  control(dlg, L"BUTTON", L"确定", WS_VISIBLE | BS_DEFPUSHBUTTON, IDOK, 10, 40, 80, 24);
  show_dialog(dlg);
}

// Shows the progress window, returns to the message loop and delivers the outcome from a timer 700
// ms later. SilentFail leaves before any window is created.
void run_compile(const Scenario& scenario, bool as_cnt) {
  if (scenario.outcome == Outcome::SilentFail) return;
  // The window thread stops taking messages for good, as a CAD stuck in a
  // compile does; only killing the process ends it.
  if (scenario.outcome == Outcome::Hung) Sleep(INFINITE);
  HWND progress = create_dialog(state().main, L"正在编译", WS_POPUP | WS_CAPTION | WS_VISIBLE,
                                160, 40, passive_proc);
  HWND bar = control(progress, PROGRESS_CLASSW, L"", WS_VISIBLE, 100, 10, 10, 220, 16);
  SendMessageW(bar, PBM_SETPOS, 40, 0);
  show_dialog(progress);
  const std::wstring pattern = state().document;
  // The callback runs after this function has returned, so everything is captured by value.
  // Holding the pattern path keeps the output beside the pattern that was compiled, even if
  // another one is loaded during the delay.
  after(700, [progress, scenario, as_cnt, pattern] {
    // The progress window goes first, so it is never on screen together with the error box or the
    // end dialog.
    DestroyWindow(progress);
    switch (scenario.outcome) {
      case Outcome::ErrorBox: show_error_box(); break;
      case Outcome::HiddenEndDialog:
        write_outputs(pattern, as_cnt);
        show_end_dialog(false);
        break;
      case Outcome::NoInfo: write_outputs(pattern, as_cnt); break;
      default:
        // The files are written and closed before the dialog is created, so whoever waits for
        // "编译信息" finds the output complete. HiddenEndDialog keeps the same order.
        write_outputs(pattern, as_cnt);
        show_end_dialog(true);
        break;
    }
  });
}

// Reads leading decimal digits and stops at the first other character: "72cm" gives 72, "3.5"
// gives 3, and empty text or plain letters give 0.
unsigned read_number(HWND edit) {
  const std::wstring text = window_text(edit);
  return text.empty() ? 0u : static_cast<unsigned>(std::wcstoul(text.c_str(), nullptr, 10));
}

// OK: the sheet takes its values and closes; the compile starts.
void accept(HWND sheet) {
  HWND page = g_visible_page;
  HWND combo = GetDlgItem(page, ID_MACHINE_COMBO);
  // The result is negative when nothing is selected, for instance when OK comes before the late
  // machine list has been filled. The machine type then keeps its earlier value, while width and
  // pitch are still taken from the edits.
  const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (sel >= 0) {
    const LRESULT len = SendMessageW(combo, CB_GETLBTEXTLEN, sel, 0);
    // CB_GETLBTEXT also writes a terminator, so the buffer needs one character more than the
    // length; the resize below drops it again. "H2-2" has length 4, uses a buffer of 5 and ends as
    // 4 characters.
    std::wstring text(static_cast<std::size_t>(len > 0 ? len : 0) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(len > 0 ? len : 0));
    state().params.type = text;
  }
  state().params.width = read_number(GetDlgItem(page, ID_WIDTH_EDIT));
  state().params.pitch = read_number(GetDlgItem(page, ID_PITCH_EDIT));
  // Only the box on the visible page counts; its twin on the hidden page is
  // a leftover of another mode.
  const bool as_cnt = SendMessageW(GetDlgItem(page, ID_CNT_VISIBLE), BM_GETCHECK, 0, 0) ==
                      BST_CHECKED;
  state().compile_as_cnt = as_cnt;
  const Scenario scenario = scenario_for(state().document);
  // Every control must be read before this call, because destroying the sheet destroys its pages
  // too. It also clears state().sheet, so the sheet can be opened again while the compile is
  // running.
  DestroyWindow(sheet);
  run_compile(scenario, as_cnt);
}

INT_PTR CALLBACK open_dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && LOWORD(wparam) == IDOK) {
    const std::wstring path = window_text(GetDlgItem(hwnd, ID_OPEN_NAME_EDIT));
    // Like a real file dialog, a name that does not exist keeps it open.
    if (file_exists(path)) {
      // An import stores the full text typed into the edit, whereas a double click in the scheme
      // list stores the bare file name. The scheme line of the output shows which way was taken.
      g_scheme = path;
      DestroyWindow(hwnd);
    }
    return TRUE;
  }
  if ((msg == WM_COMMAND && LOWORD(wparam) == IDCANCEL) || msg == WM_CLOSE) {
    DestroyWindow(hwnd);
    return TRUE;
  }
  return FALSE;
}

// The sheet is passed as owner, so closing the sheet takes an open import dialog with it.
void open_import_dialog(HWND sheet) {
  HWND dlg = create_dialog(sheet, L"打开", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 220,
                           80, open_dialog_proc);
  control(dlg, L"STATIC", L"文件名(&N):", WS_VISIBLE, -1, 10, 14, 80, 20);
  control(dlg, L"EDIT", L"", WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, ID_OPEN_NAME_EDIT, 90, 10,
          240, 22);
  control(dlg, L"BUTTON", L"打开(&O)", WS_VISIBLE | BS_DEFPUSHBUTTON, IDOK, 90, 44, 80, 24);
  control(dlg, L"BUTTON", L"取消", WS_VISIBLE, IDCANCEL, 180, 44, 80, 24);
  show_dialog(dlg);
}

INT_PTR CALLBACK sheet_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          // A disabled OK does nothing, however the command arrives.
          if (IsWindowEnabled(GetDlgItem(hwnd, IDOK))) accept(hwnd);
          return TRUE;
        case IDCANCEL: DestroyWindow(hwnd); return TRUE;
        case ID_IMPORT:
          if (HIWORD(wparam) == BN_CLICKED) open_import_dialog(hwnd);
          return TRUE;
        case ID_SCHEME_LIST:
          if (HIWORD(wparam) == LBN_DBLCLK) {
            HWND list = GetDlgItem(g_visible_page, ID_SCHEME_LIST);
            const LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
            if (sel >= 0) {
              wchar_t buf[MAX_PATH];
              // LB_GETTEXT takes no buffer size, so the length is checked first. The longest
              // accepted name has 259 characters, which with the terminator fills buf exactly.
              if (SendMessageW(list, LB_GETTEXTLEN, sel, 0) < MAX_PATH) {
                SendMessageW(list, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(buf));
                g_scheme = buf;
              }
            }
          }
          return TRUE;
        default: return FALSE;
      }
    case WM_CLOSE: DestroyWindow(hwnd); return TRUE;
    case WM_DESTROY:
      // OK, cancel and close all end here through DestroyWindow. Clearing the handles lets
      // open_compile_sheet build a new sheet; the comparison keeps the end of some other window
      // from clearing those of the current one.
      if (state().sheet == hwnd) {
        state().sheet = nullptr;
        g_visible_page = nullptr;
      }
      return FALSE;
    default: return FALSE;
  }
}

void fill_machine_list(HWND combo) {
  // The timer may fire after the sheet has been closed, and the combo is then gone.
  if (!IsWindow(combo)) return;
  for (const wchar_t* m : MACHINES) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m));
  if (state().params_known && !state().params.type.empty()) {
    // The whole text must match. A prefix search for "H3" would stop at "H3-2", which comes
    // earlier in the list. The start index -1 searches from the top. A type that is not listed
    // leaves the combo without a selection.
    const LRESULT at = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(state().params.type.c_str()));
    if (at >= 0) SendMessageW(combo, CB_SETCURSEL, at, 0);
  }
}

}  // namespace

void open_compile_sheet() {
  // Only one sheet exists at a time. A repeated command shows the open one without activating it
  // and keeps what was entered there.
  if (state().sheet != nullptr && IsWindow(state().sheet)) {
    ShowWindow(state().sheet, SW_SHOWNOACTIVATE);
    return;
  }
  const Scenario scenario = scenario_for(state().document);
  HWND sheet = create_dialog(state().main, L"编译选项",
                             WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 300, 220,
                             sheet_proc);
  state().sheet = sheet;
  // Both CNT boxes start with the value of the last accepted sheet, so they differ only once one
  // of them is clicked.
  const DWORD check = state().compile_as_cnt ? BST_CHECKED : BST_UNCHECKED;

  // Pages as a property sheet holds them: the hidden page comes first in the
  // child order, so its twin of the CNT box is met first by a walk.
  HWND hidden = create_dialog(sheet, L"", WS_CHILD | DS_CONTROL, 280, 160, passive_proc);
  HWND hidden_box = control(hidden, L"BUTTON", L"编译为CNT", WS_VISIBLE | BS_AUTOCHECKBOX,
                            ID_CNT_HIDDEN, 10, 10, 120, 20);
  SendMessageW(hidden_box, BM_SETCHECK, check, 0);

  HWND page = create_dialog(sheet, L"", WS_CHILD | DS_CONTROL | WS_VISIBLE, 280, 160,
                            passive_proc);
  g_visible_page = page;
  control(page, L"STATIC", L"机型", WS_VISIBLE, -1, 10, 12, 60, 20);
  // For a drop-down combo the height includes the opened list, hence 300 for a control that looks
  // one line high.
  HWND combo = control(page, L"COMBOBOX", L"", WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                       ID_MACHINE_COMBO, 80, 10, 160, 300);
  control(page, L"STATIC", L"针板宽度", WS_VISIBLE, -1, 10, 42, 60, 20);
  const MachineParams& p = state().params;
  // Unknown parameters leave the field empty rather than showing 0, which would look like a value
  // read from the pattern.
  control(page, L"EDIT", state().params_known ? std::to_wstring(p.width) : L"",
          WS_VISIBLE | WS_BORDER, ID_WIDTH_EDIT, 80, 40, 80, 22);
  control(page, L"STATIC", L"针距", WS_VISIBLE, -1, 10, 72, 60, 20);
  control(page, L"EDIT", state().params_known ? std::to_wstring(p.pitch) : L"",
          WS_VISIBLE | WS_BORDER, ID_PITCH_EDIT, 80, 70, 80, 22);
  HWND box = control(page, L"BUTTON", L"编译为CNT", WS_VISIBLE | BS_AUTOCHECKBOX, ID_CNT_VISIBLE,
                     10, 100, 120, 20);
  SendMessageW(box, BM_SETCHECK, check, 0);
  HWND list = control(page, L"LISTBOX", L"", WS_VISIBLE | WS_BORDER | LBS_NOTIFY | WS_VSCROLL,
                      ID_SCHEME_LIST, 260, 10, 200, 110);
  for (const auto& name : scheme_names()) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  control(page, L"BUTTON", L"导入", WS_VISIBLE, ID_IMPORT, 260, 130, 80, 24);

  // The state is fixed at creation and nothing here enables the button later. sheet_proc checks it
  // again on IDOK.
  const DWORD ok_state = scenario.outcome == Outcome::OkDisabled ? WS_DISABLED : 0;
  control(sheet, L"BUTTON", L"确定", WS_VISIBLE | BS_DEFPUSHBUTTON | ok_state, IDOK, 300, 300,
          80, 24);
  control(sheet, L"BUTTON", L"取消", WS_VISIBLE, IDCANCEL, 390, 300, 80, 24);
  show_dialog(sheet);

  // The machine list arrives late, as the CAD loads its machine tables.
  after(300, [combo] { fill_machine_list(combo); });
}

}  // namespace hxpds
