// Command "save": writes the machine settings of the last compile into the
// pattern, after asking in a box titled "HqPDS" when the scenario says so.
#include "cad.h"

namespace hxpds {

namespace {

void store() {
  if (scenario_for(state().document).no_save) return;
  save_machine_params(state().document, state().params);
}

INT_PTR CALLBACK ask_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wparam);
    if (id == IDYES || id == IDOK) store();
    if (id == IDYES || id == IDOK || id == IDNO || id == IDCANCEL) DestroyWindow(hwnd);
    return TRUE;
  }
  if (msg == WM_CLOSE) {
    DestroyWindow(hwnd);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void save_document() {
  if (state().document.empty()) return;
  if (!scenario_for(state().document).save_ask) {
    store();
    return;
  }
  HWND box = create_dialog(state().main, L"HqPDS", WS_POPUP | WS_CAPTION | WS_VISIBLE, 160, 60,
                           ask_proc);
  control(box, L"STATIC", L"是否保存对花型的修改？", WS_VISIBLE, -1, 10, 10, 220, 20);
  control(box, L"BUTTON", L"是", WS_VISIBLE | BS_DEFPUSHBUTTON, IDYES, 10, 40, 60, 24);
  control(box, L"BUTTON", L"否", WS_VISIBLE, IDNO, 80, 40, 60, 24);
  show_dialog(box);
}

}  // namespace hxpds
