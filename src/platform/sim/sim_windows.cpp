// The window and message half of the Platform interface over the simulated
// desktop, with the registered messages and broadcast that reach other
// processes of the user.
#include <unistd.h>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace tramelo::platform::sim {

namespace {
constexpr int GWL_ID = -12;
constexpr UINT GW_CHILD = 5;
// Windows hands out registered message numbers from 0xC000 up; lower ones mean nothing outside the
// program or window class that uses them.
constexpr UINT FIRST_REGISTERED = 0xC000;

// max_chars counts the closing null, as a Win32 buffer size does: 5 keeps at most 4 UTF-16 units,
// and 1 gives an empty string.
std::u16string cut(std::u16string s, int max_chars) {
  // Must come first: with 0 the subtraction below would give -1, which as an unsigned size is huge
  // and would let the whole text through.
  if (max_chars <= 0) return {};
  if (s.size() > static_cast<std::size_t>(max_chars - 1)) s.resize(max_chars - 1);
  return s;
}
}  // namespace

std::vector<Hwnd> SimPlatform::enum_windows() { return desktop_->top_level_windows(); }

std::vector<Hwnd> SimPlatform::enum_child_windows(Hwnd parent) {
  return desktop_->descendants(parent);
}

std::u16string SimPlatform::get_window_text(Hwnd hwnd, int max_chars) {
  return cut(desktop_->text(hwnd), max_chars);
}

std::u16string SimPlatform::get_class_name(Hwnd hwnd, int max_chars) {
  return cut(desktop_->class_name(hwnd), max_chars);
}

int SimPlatform::get_dlg_ctrl_id(Hwnd hwnd) { return desktop_->control_id(hwnd); }
Hwnd SimPlatform::get_dlg_item(Hwnd dialog, int id) { return desktop_->dlg_item(dialog, id); }
Hwnd SimPlatform::get_parent(Hwnd hwnd) { return desktop_->parent(hwnd); }

// Answers only the owner and first-child queries; every other command gives 0, the same as "no
// such window".
Hwnd SimPlatform::get_window(Hwnd hwnd, UINT cmd) {
  if (cmd == GW_OWNER) return desktop_->owner(hwnd);
  if (cmd == GW_CHILD) {
    const auto kids = desktop_->children(hwnd);
    return kids.empty() ? 0 : kids.front();
  }
  return 0;
}

std::int64_t SimPlatform::get_window_long(Hwnd hwnd, int index) {
  // A 0 can also be a real value, so callers cannot tell a dead window from an empty style by the
  // result alone.
  if (!desktop_->is_window(hwnd)) return 0;
  // GetWindowLongW gives a LONG: the 32-bit style, sign-extended.
  if (index == GWL_STYLE) return static_cast<std::int32_t>(desktop_->style(hwnd));
  // Widened like the style above: with the top bit set, 0x80000000 comes back as -2147483648.
  if (index == GWL_EXSTYLE) return static_cast<std::int32_t>(desktop_->ex_style(hwnd));
  if (index == GWL_ID) return desktop_->control_id(hwnd);
  return 0;
}

std::pair<Tid, Pid> SimPlatform::get_window_thread_process_id(Hwnd hwnd) {
  // Held over the check and both reads, so the window cannot vanish between them and leave a
  // thread and process that do not match.
  std::lock_guard lock(desktop_->mutex());
  if (!desktop_->is_window(hwnd)) return {0, 0};
  return {desktop_->window_tid(hwnd), desktop_->window_pid(hwnd)};
}

bool SimPlatform::is_window(Hwnd hwnd) { return desktop_->is_window(hwnd); }
bool SimPlatform::is_window_visible(Hwnd hwnd) { return desktop_->is_visible(hwnd); }
bool SimPlatform::is_window_enabled(Hwnd hwnd) { return desktop_->is_enabled(hwnd); }
bool SimPlatform::is_iconic(Hwnd hwnd) { return desktop_->is_iconic(hwnd); }
// Showing and moving another process's window is a request its thread
// carries out (as ShowWindowAsync and SWP_ASYNCWINDOWPOS): a hung thread
// never gets to it, and the window stays as it was.
bool SimPlatform::show_window(Hwnd hwnd, int cmd) {
  // Only a timeout is treated as hung; other delivery errors go on to the desktop call. The
  // unchanged visibility is returned.
  if (desktop_->delivery_error(hwnd, false) == ERROR_TIMEOUT) return desktop_->is_visible(hwnd);
  return desktop_->show(hwnd, cmd);
}

// Position and size are ignored; only the stacking order and flags reach the desktop.
bool SimPlatform::set_window_pos(Hwnd hwnd, Hwnd insert_after, int, int, int, int, UINT flags) {
  // The request counts as accepted although a hung thread will not act on it, so true does not
  // prove that the window changed.
  if (desktop_->delivery_error(hwnd, false) == ERROR_TIMEOUT) return true;
  return desktop_->set_pos(hwnd, insert_after, flags);
}

bool SimPlatform::bring_window_to_top(Hwnd hwnd) {
  if (desktop_->delivery_error(hwnd, false) == ERROR_TIMEOUT) return true;
  return desktop_->bring_to_top(hwnd);
}

// Unlike bring_window_to_top, this does not ask first whether the window is hung.
bool SimPlatform::set_foreground_window(Hwnd hwnd) { return desktop_->bring_to_top(hwnd); }

// The simulated desktop lets every window take the foreground; the grant is
// only counted, so tests can see that a second start made it.
bool SimPlatform::allow_set_foreground_window(std::uint32_t) {
  ++foreground_grants_;
  return true;
}

Tid SimPlatform::get_current_thread_id() { return static_cast<Tid>(gettid()); }

// Keeps no state: attaching and detaching both succeed whenever the two thread ids are nonzero.
bool SimPlatform::attach_thread_input(Tid from, Tid to, bool) { return from != 0 && to != 0; }

// An empty class or title matches anything, so with both empty the first top-level window is
// returned. Comparison ignores ASCII case, and the first match in the desktop's order wins.
Hwnd SimPlatform::find_window(std::u16string_view class_name, std::u16string_view title) {
  const auto want_class = ascii_lower(class_name);
  const auto want_title = ascii_lower(title);
  for (Hwnd h : desktop_->top_level_windows()) {
    if (!want_class.empty() && ascii_lower(desktop_->class_name(h)) != want_class) continue;
    if (!want_title.empty() && ascii_lower(desktop_->text(h)) != want_title) continue;
    return h;
  }
  return 0;
}

UINT SimPlatform::register_window_message(std::u16string_view name) {
  return instance_->register_message(name);
}

Pid SimPlatform::self_pid() {
  // app_window_handle calls this with the same mutex already held, so the desktop's mutex has to
  // be recursive.
  std::lock_guard lock(desktop_->mutex());
  // The entry is made on first use and again after it has been killed, so the pid may change
  // between calls and should not be kept.
  if (!self_pid_ || !desktop_->process_alive(self_pid_))
    self_pid_ = desktop_->create_process(u"tramelo.exe");
  return self_pid_;
}

// Maps a native window id to one simulated window. A later call returns the same handle while that
// window exists; the title is used only on creation, so a changed title has no effect here.
Hwnd SimPlatform::app_window_handle(std::uint64_t native_id, std::u16string_view title) {
  std::lock_guard lock(desktop_->mutex());
  auto it = app_windows_.find(native_id);
  if (it != app_windows_.end() && desktop_->is_window(it->second)) return it->second;
  WindowSpec spec;
  spec.cls = "Qt5152QWindowIcon";
  spec.text = to_u8(title);
  spec.pid = self_pid();
  const Hwnd hwnd = desktop_->create_window(spec);
  // Also overwrites the stale handle of a window that has since been destroyed.
  app_windows_[native_id] = hwnd;
  return hwnd;
}

namespace {
// GetLastError is per thread; so is ours.
thread_local std::uint32_t sim_last_error = 0;
}  // namespace

void SimPlatform::set_last_error(std::uint32_t error) { sim_last_error = error; }

std::uint32_t SimPlatform::last_error() { return sim_last_error; }

bool SimPlatform::is_hung_app_window(Hwnd hwnd) {
  return desktop_->delivery_error(hwnd, false) == ERROR_TIMEOUT;
}

// A 0 may be a failure or the handler's real answer; callers tell them apart by last_error, which
// is set on both paths.
LResult SimPlatform::send_message(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) {
  const std::uint32_t error = desktop_->delivery_error(hwnd, false);
  set_last_error(error);
  if (error) return 0;
  const LResult answer = desktop_->send(hwnd, msg, wparam, lparam);
  // Answered, whatever the handler did meanwhile (as on Windows).
  set_last_error(ERROR_SUCCESS);
  return answer;
}

bool SimPlatform::post_message(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) {
  if (hwnd == HWND_BROADCAST) {
    // Each window's result is dropped and the last error is left alone, so one window that refuses
    // does not fail the broadcast.
    for (Hwnd h : desktop_->top_level_windows()) desktop_->post(h, msg, wparam, lparam);
    return true;
  }
  // Asks with true where send_message asks with false, so the desktop can judge posting and
  // sending differently.
  const std::uint32_t error = desktop_->delivery_error(hwnd, true);
  set_last_error(error);
  if (error) return false;
  return desktop_->post(hwnd, msg, wparam, lparam);
}

bool SimPlatform::send_notify_message(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) {
  // A single target is posted to directly, without the delivery check or last-error update that
  // post_message makes.
  if (hwnd != HWND_BROADCAST) return desktop_->post(hwnd, msg, wparam, lparam);
  for (Hwnd h : desktop_->top_level_windows()) desktop_->post(h, msg, wparam, lparam);
  // A registered message also reaches the other programs of the user.
  if (msg >= FIRST_REGISTERED) instance_->broadcast(msg);
  return true;
}

void SimPlatform::listen_broadcast(std::function<void(UINT msg)> handler) {
  instance_->listen(std::move(handler));
}

std::optional<bool> SimPlatform::get_snap_to_default_button() {
  std::lock_guard lock(state_mutex_);
  // Always holds a value here; the optional return type belongs to the interface.
  return snap_;
}

bool SimPlatform::set_snap_to_default_button(bool on) {
  std::lock_guard lock(state_mutex_);
  snap_ = on;
  return true;
}

bool SimPlatform::snap_setting() const {
  std::lock_guard lock(state_mutex_);
  return snap_;
}

}  // namespace tramelo::platform::sim
