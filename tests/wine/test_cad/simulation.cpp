// The knitting simulation "模拟编织" and its yarn table dialog "纱线配比"
// with two report list views.
#include <vector>

#include "cad.h"

#include <commctrl.h>

namespace hxpds {

namespace {

constexpr int ID_RATIO_BUTTON = 1001;
constexpr int ID_RATIO_TABLE = 2001;
constexpr int ID_TIME_TABLE = 2002;

// Handle of the open simulation dialog, or null. open_simulation sets it and checks it to keep to
// one dialog at a time; simulation_proc clears it when the window is destroyed.
HWND g_simulation = nullptr;

using Row = std::vector<std::wstring>;

// A cell longer than a reader's 512-unit buffer: "说明" then digits.
std::wstring long_cell() {
  // These two characters count towards the size, so the loop adds 698 digits and stops at exactly
  // 700 units.
  std::wstring text = L"说明";
  for (int i = 0; text.size() < 700; ++i) text += static_cast<wchar_t>(L'0' + i % 10);
  return text;
}

// Inserts the columns before the rows, since a report view shows sub-items only under existing
// columns. A row needs at least one cell because rows[r][0] is read unconditionally. The list view
// copies the texts, so the caller may pass temporaries.
void fill_table(HWND lv, const std::vector<std::wstring>& columns, const std::vector<Row>& rows) {
  for (std::size_t c = 0; c < columns.size(); ++c) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = 90;
    col.pszText = const_cast<wchar_t*>(columns[c].c_str());
    SendMessageW(lv, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&col));
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(r);
    item.pszText = const_cast<wchar_t*>(rows[r][0].c_str());
    SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // LVM_INSERTITEMW sets column 0 alone; the other cells follow one at a time, with the row in
    // wparam and the column in iSubItem.
    for (std::size_t c = 1; c < rows[r].size(); ++c) {
      LVITEMW sub{};
      sub.iSubItem = static_cast<int>(c);
      sub.pszText = const_cast<wchar_t*>(rows[r][c].c_str());
      SendMessageW(lv, LVM_SETITEMTEXTW, r, reinterpret_cast<LPARAM>(&sub));
    }
  }
}

INT_PTR CALLBACK ratio_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  // The dialog is modeless, so it ends with DestroyWindow; EndDialog is for modal ones.
  if ((msg == WM_COMMAND && LOWORD(wparam) == IDCANCEL) || msg == WM_CLOSE) {
    DestroyWindow(hwnd);
    return TRUE;
  }
  return FALSE;
}

void open_ratio_dialog() {
  HWND dlg = create_dialog(state().main, L"纱线配比", WS_POPUP | WS_CAPTION | WS_VISIBLE, 300,
                           200, ratio_proc);
  const DWORD lv_style = WS_VISIBLE | WS_BORDER | LVS_REPORT;
  HWND ratio = control(dlg, WC_LISTVIEWW, L"", lv_style, ID_RATIO_TABLE, 10, 10, 300, 120);
  // The shares agree with the coil counts: 22,435 of 49,635 is 45.20% and 27,200 is 54.80%.
  fill_table(ratio, {L"沙嘴", L"百分比", L"线圈"},
             {{L"1号", L"45.20%", L"22,435"}, {L"3号", L"54.80%", L"27,200"}});
  HWND times = control(dlg, WC_LISTVIEWW, L"", lv_style, ID_TIME_TABLE, 10, 140, 300, 120);
  fill_table(times, {L"速度", L"时间"}, {{L"高速", L"00:35:12"}, {L"备注", long_cell()}});
  control(dlg, L"BUTTON", L"取消", WS_VISIBLE, IDCANCEL, 10, 270, 80, 24);
  show_dialog(dlg);
}

INT_PTR CALLBACK simulation_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == ID_RATIO_BUTTON) {
        // WM_COMMAND can arrive without a click, so the enabled state is checked here too; while
        // disabled, the message counts as handled but opens nothing.
        if (IsWindowEnabled(GetDlgItem(hwnd, ID_RATIO_BUTTON))) open_ratio_dialog();
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL || LOWORD(wparam) == 8) {
        DestroyWindow(hwnd);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE: DestroyWindow(hwnd); return TRUE;
    case WM_DESTROY:
      // Compared first so that a dialog other than the recorded one cannot clear the handle.
      if (g_simulation == hwnd) g_simulation = nullptr;
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

void open_simulation() {
  if (g_simulation != nullptr && IsWindow(g_simulation)) return;
  HWND sim = create_dialog(state().main, L"模拟编织", WS_POPUP | WS_CAPTION | WS_VISIBLE, 260, 80,
                           simulation_proc);
  g_simulation = sim;
  HWND button = control(sim, L"BUTTON", L"纱线配比", WS_VISIBLE | WS_DISABLED, ID_RATIO_BUTTON,
                        10, 10, 100, 24);
  control(sim, L"BUTTON", L"关闭", WS_VISIBLE, IDCANCEL, 120, 10, 80, 24);
  show_dialog(sim);
  // The button is enabled once the simulation has run through.
  after(500, [button] {
    if (IsWindow(button)) EnableWindow(button, TRUE);
  });
}

}  // namespace hxpds
