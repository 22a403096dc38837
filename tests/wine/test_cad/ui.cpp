// Building blocks: dialogs from in-memory templates, controls, texts, paths,
// and the start-up splash.
#include <cstring>
#include <vector>

#include "cad.h"

namespace hxpds {

HWND create_dialog(HWND owner, const std::wstring& title, DWORD style, int width, int height,
                   DLGPROC proc) {
  // A top-level dialog shows only once its controls exist (show_dialog), as a
  // dialog built from a resource template does.
  if (!(style & WS_CHILD)) style &= ~static_cast<DWORD>(WS_VISIBLE);
  // DLGTEMPLATE, then menu (none), class (the default #32770) and the title;
  // no items and no font. WORD-aligned, kept DWORD-aligned as required.
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD) + 3 + title.size() + 1, 0);
  DLGTEMPLATE tmpl{};
  tmpl.style = style;
  tmpl.cdit = 0;
  tmpl.x = 10;
  tmpl.y = 10;
  tmpl.cx = static_cast<short>(width);
  tmpl.cy = static_cast<short>(height);
  std::memcpy(words.data(), &tmpl, sizeof(tmpl));
  std::size_t at = sizeof(DLGTEMPLATE) / sizeof(WORD);
  words[at++] = 0;  // menu
  words[at++] = 0;  // class
  for (wchar_t c : title) words[at++] = static_cast<WORD>(c);
  words[at] = 0;
  return CreateDialogIndirectParamW(state().instance,
                                    reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner,
                                    proc, 0);
}

void show_dialog(HWND dialog) { ShowWindow(dialog, SW_SHOW); }

HWND control(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, int id,
             int x, int y, int width, int height) {
  return CreateWindowExW(0, cls, text.c_str(), WS_CHILD | style, x, y, width, height, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), state().instance,
                         nullptr);
}

std::wstring window_text(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

std::wstring base_name(const std::wstring& path) {
  const auto pos = path.find_last_of(L"\\/");
  return pos == std::wstring::npos ? path : path.substr(pos + 1);
}

std::wstring folder_of(const std::wstring& path) {
  const auto pos = path.find_last_of(L"\\/");
  return pos == std::wstring::npos ? std::wstring(L".") : path.substr(0, pos);
}

std::wstring exe_folder() {
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 2);
  return folder_of(std::wstring(buf, n));
}

namespace {

INT_PTR CALLBACK startup_box_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    DestroyWindow(hwnd);
    return TRUE;
  }
  if (msg == WM_CLOSE) {
    DestroyWindow(hwnd);
    return TRUE;
  }
  return FALSE;
}

LRESULT CALLBACK splash_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

// The CAD's start-up leaves a splash window and an untitled-looking box
// "Dialog" up until somebody hides or answers them.
void show_splash() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = splash_proc;
  wc.hInstance = state().instance;
  wc.lpszClassName = L"FakeWndSplash";
  RegisterClassExW(&wc);
  CreateWindowExW(WS_EX_TOOLWINDOW, L"FakeWndSplash", L"", WS_POPUP | WS_VISIBLE, 200, 200, 300,
                  200, nullptr, nullptr, state().instance, nullptr);
  HWND box = create_dialog(state().main, L"Dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, 120, 50,
                           startup_box_proc);
  control(box, L"BUTTON", L"OK", WS_VISIBLE | BS_DEFPUSHBUTTON, IDOK, 10, 10, 60, 20);
  show_dialog(box);
}

}  // namespace hxpds
