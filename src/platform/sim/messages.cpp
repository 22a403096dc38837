// Message delivery: sent messages run the window procedure at once on the
// caller's thread; posted ones become clock events due now for the window's
// process. What a procedure leaves unanswered gets the class's default.
#include <algorithm>

#include "platform/sim/desktop.h"
#include "platform/sim/desktop_state.h"

namespace tramelo::platform::sim {

LResult Desktop::send(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) {
  std::lock_guard lock(mutex_);
  Window* w = find(hwnd);
  if (!w) return 0;
  auto p = processes_.find(w->pid);
  if (p != processes_.end() && (!p->second->alive || p->second->hung)) return 0;
  if (recording_) delivered_.push_back({hwnd, msg, wparam, lparam, false, clock_.now()});
  return dispatch(*w, msg, wparam, lparam);
}

bool Desktop::post(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) {
  std::lock_guard lock(mutex_);
  Window* w = find(hwnd);
  if (!w) return false;
  std::weak_ptr<bool> alive = alive_;
  clock_.schedule(0, [this, alive, hwnd, msg, wparam, lparam] {
    auto token = alive.lock();
    if (!token) return;
    std::lock_guard inner(mutex_);
    if (!*token) return;
    Window* target = find(hwnd);
    if (!target) return;
    auto p = processes_.find(target->pid);
    // A hung process never gets to its queue; the message is lost with it.
    if (p != processes_.end() && (!p->second->alive || p->second->hung)) return;
    if (recording_) delivered_.push_back({hwnd, msg, wparam, lparam, true, clock_.now()});
    dispatch(*target, msg, wparam, lparam);
  });
  return true;
}

void Desktop::record_messages(bool on) {
  std::lock_guard lock(mutex_);
  recording_ = on;
  if (!on) delivered_.clear();
}

std::vector<Desktop::Delivered> Desktop::delivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

LResult Desktop::dispatch(Window& w, UINT msg, WParam wparam, LParam lparam) {
  if (w.proc) {
    const Hwnd hwnd = w.hwnd;
    auto proc = w.proc;  // the procedure may replace or destroy itself
    if (auto answer = proc(hwnd, msg, wparam, lparam)) return *answer;
    Window* again = find(hwnd);
    if (!again) return 0;
    return default_proc(*again, msg, wparam, lparam);
  }
  return default_proc(w, msg, wparam, lparam);
}

namespace {
std::size_t nul_length(const char16_t* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}
}  // namespace

LResult Desktop::default_proc(Window& w, UINT msg, WParam wparam, LParam lparam) {
  bool handled = false;
  const LResult r = control_proc(w, msg, wparam, lparam, handled);
  if (handled) return r;
  switch (msg) {
    case WM_SETTEXT: {
      const auto* src = reinterpret_cast<const char16_t*>(lparam);
      w.text = src ? std::u16string(src, nul_length(src)) : std::u16string{};
      return 1;
    }
    case WM_GETTEXT: {
      auto* dst = reinterpret_cast<char16_t*>(lparam);
      if (!dst || wparam == 0) return 0;
      const std::size_t n = std::min<std::size_t>(w.text.size(), wparam - 1);
      std::copy_n(w.text.data(), n, dst);
      dst[n] = u'\0';
      return static_cast<LResult>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LResult>(w.text.size());
    case WM_CLOSE:
      // Dialogs turn a close into a cancel; other windows are destroyed.
      if (w.cls_lower == u"#32770") return dispatch(w, WM_COMMAND, IDCANCEL, 0);
      destroy_locked(w.hwnd);
      return 0;
    case WM_COMMAND:
      if (w.cls_lower == u"#32770" && !w.parent) {
        // A box without a procedure of its own ends on any standard answer,
        // as a message box does.
        const auto id = static_cast<int>(loword(wparam));
        if (id >= IDOK && id <= 8) destroy_locked(w.hwnd);
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace tramelo::platform::sim
