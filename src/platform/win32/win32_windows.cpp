// Windows, messages and system settings.
#include <vector>

#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_util.h"

#include <windows.h>

namespace tramelo::platform::win32 {

namespace {

// A cross-process send waits at most this long, and not at all once the
// target stops answering: a hung CAD fails one step instead of the whole run.
constexpr UINT SEND_TIMEOUT_MS = 5000;

BOOL CALLBACK collect_window(HWND hwnd, LPARAM lparam) {
  reinterpret_cast<std::vector<Hwnd>*>(lparam)->push_back(from_hwnd(hwnd));
  return TRUE;
}

std::u16string read_text(int max_chars, int (*reader)(HWND, LPWSTR, int), HWND hwnd) {
  if (max_chars <= 0) return {};
  std::wstring buf(static_cast<std::size_t>(max_chars), L'\0');
  const int n = reader(hwnd, buf.data(), max_chars);
  if (n <= 0) return {};
  buf.resize(static_cast<std::size_t>(n));
  return u16(buf);
}

// Whether the window belongs to another process, whose thread a synchronous
// call would wait on. An invalid handle counts as ours: the call then fails
// at once either way.
bool of_other_process(HWND h) {
  DWORD pid = 0;
  if (GetWindowThreadProcessId(h, &pid) == 0) return false;
  return pid != GetCurrentProcessId();
}

int window_text_reader(HWND h, LPWSTR b, int n) { return GetWindowTextW(h, b, n); }
int class_name_reader(HWND h, LPWSTR b, int n) { return GetClassNameW(h, b, n); }

}  // namespace

std::vector<Hwnd> Win32Platform::enum_windows() {
  std::vector<Hwnd> out;
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&out));
  return out;
}

std::vector<Hwnd> Win32Platform::enum_child_windows(Hwnd parent) {
  std::vector<Hwnd> out;
  if (parent == 0) return out;  // a null parent would enumerate top-level windows
  EnumChildWindows(to_hwnd(parent), collect_window, reinterpret_cast<LPARAM>(&out));
  return out;
}

std::u16string Win32Platform::get_window_text(Hwnd hwnd, int max_chars) {
  return read_text(max_chars, window_text_reader, to_hwnd(hwnd));
}

std::u16string Win32Platform::get_class_name(Hwnd hwnd, int max_chars) {
  return read_text(max_chars, class_name_reader, to_hwnd(hwnd));
}

int Win32Platform::get_dlg_ctrl_id(Hwnd hwnd) { return GetDlgCtrlID(to_hwnd(hwnd)); }

Hwnd Win32Platform::get_dlg_item(Hwnd dialog, int id) {
  return from_hwnd(GetDlgItem(to_hwnd(dialog), id));
}

Hwnd Win32Platform::get_parent(Hwnd hwnd) { return from_hwnd(GetParent(to_hwnd(hwnd))); }

Hwnd Win32Platform::get_window(Hwnd hwnd, UINT cmd) {
  return from_hwnd(GetWindow(to_hwnd(hwnd), cmd));
}

std::int64_t Win32Platform::get_window_long(Hwnd hwnd, int index) {
  const LONG_PTR v = GetWindowLongPtrW(to_hwnd(hwnd), index);
  // Styles are 32-bit flag sets; keep them unsigned as the sim reports them.
  if (index == GWL_STYLE || index == GWL_EXSTYLE)
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(v));
  return static_cast<std::int64_t>(v);
}

std::pair<Tid, Pid> Win32Platform::get_window_thread_process_id(Hwnd hwnd) {
  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(to_hwnd(hwnd), &pid);
  if (tid == 0) return {0, 0};
  return {static_cast<Tid>(tid), static_cast<Pid>(pid)};
}

bool Win32Platform::is_window(Hwnd hwnd) { return hwnd != 0 && IsWindow(to_hwnd(hwnd)); }
bool Win32Platform::is_window_visible(Hwnd hwnd) { return IsWindowVisible(to_hwnd(hwnd)); }
bool Win32Platform::is_window_enabled(Hwnd hwnd) { return IsWindowEnabled(to_hwnd(hwnd)); }
bool Win32Platform::is_iconic(Hwnd hwnd) { return IsIconic(to_hwnd(hwnd)); }
bool Win32Platform::show_window(Hwnd hwnd, int cmd) {
  const HWND h = to_hwnd(hwnd);
  if (!of_other_process(h)) return ShowWindow(h, cmd);
  // ShowWindow on another process's window waits for that window's thread;
  // a hung CAD would hold us there for good. The asynchronous form queues
  // the change; the result keeps ShowWindow's meaning (visible before).
  const bool was_visible = IsWindowVisible(h) != FALSE;
  ShowWindowAsync(h, cmd);
  return was_visible;
}

bool Win32Platform::set_window_pos(Hwnd hwnd, Hwnd insert_after, int x, int y, int cx, int cy,
                                   UINT flags) {
  const HWND h = to_hwnd(hwnd);
  // As with showing: another process's window is moved by a request its own
  // thread carries out, so a hung owner cannot block the caller.
  if (of_other_process(h)) flags |= SWP_ASYNCWINDOWPOS;
  return SetWindowPos(h, to_hwnd(insert_after), x, y, cx, cy, flags);
}

bool Win32Platform::bring_window_to_top(Hwnd hwnd) {
  const HWND h = to_hwnd(hwnd);
  if (!of_other_process(h)) return BringWindowToTop(h);
  return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS) != FALSE;
}
bool Win32Platform::allow_set_foreground_window(std::uint32_t pid) {
  return AllowSetForegroundWindow(static_cast<DWORD>(pid)) != FALSE;
}
bool Win32Platform::set_foreground_window(Hwnd hwnd) {
  return SetForegroundWindow(to_hwnd(hwnd));
}
Tid Win32Platform::get_current_thread_id() { return static_cast<Tid>(GetCurrentThreadId()); }
bool Win32Platform::attach_thread_input(Tid from, Tid to, bool attach) {
  return AttachThreadInput(from, to, attach ? TRUE : FALSE);
}

Hwnd Win32Platform::find_window(std::u16string_view class_name, std::u16string_view title) {
  const std::wstring c = wide(class_name);
  const std::wstring t = wide(title);
  return from_hwnd(FindWindowW(c.empty() ? nullptr : c.c_str(), t.empty() ? nullptr : t.c_str()));
}

UINT Win32Platform::register_window_message(std::u16string_view name) {
  return RegisterWindowMessageW(wide(name).c_str());
}

Hwnd Win32Platform::app_window_handle(std::uint64_t native_id, std::u16string_view) {
  return static_cast<Hwnd>(native_id);
}

LResult Win32Platform::send_message(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) {
  const HWND h = to_hwnd(hwnd);
  DWORD pid = 0;
  if (GetWindowThreadProcessId(h, &pid) == 0) return 0;
  if (pid == GetCurrentProcessId()) {
    const LRESULT r =
        SendMessageW(h, msg, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
    SetLastError(ERROR_SUCCESS);  // answered, whatever the answer
    return static_cast<LResult>(r);
  }
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(h, msg, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam),
                           SMTO_ABORTIFHUNG | SMTO_NORMAL, SEND_TIMEOUT_MS, &result)) {
    // Some systems leave the error unset on a hung target; it timed out all the same.
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<LResult>(result);
}

std::uint32_t Win32Platform::last_error() { return GetLastError(); }

bool Win32Platform::is_hung_app_window(Hwnd hwnd) { return IsHungAppWindow(to_hwnd(hwnd)); }

bool Win32Platform::post_message(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) {
  return PostMessageW(to_hwnd(hwnd), msg, static_cast<WPARAM>(wparam),
                      static_cast<LPARAM>(lparam));
}

bool Win32Platform::send_notify_message(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) {
  return SendNotifyMessageW(to_hwnd(hwnd), msg, static_cast<WPARAM>(wparam),
                            static_cast<LPARAM>(lparam));
}

// The program's main window sees broadcasts in its native event filter.
void Win32Platform::listen_broadcast(std::function<void(UINT)>) {}

std::optional<bool> Win32Platform::get_snap_to_default_button() {
  BOOL on = FALSE;
  if (!SystemParametersInfoW(SPI_GETSNAPTODEFBUTTON, 0, &on, 0)) return std::nullopt;
  return on != FALSE;
}

bool Win32Platform::set_snap_to_default_button(bool on) {
  // fWinIni 0: the change lasts for the session, the user's profile keeps its value.
  return SystemParametersInfoW(SPI_SETSNAPTODEFBUTTON, on ? TRUE : FALSE, nullptr, 0);
}

}  // namespace tramelo::platform::win32
