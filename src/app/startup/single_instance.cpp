#include "app/startup/single_instance.h"

#include <QTime>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup/crash_logger.h"
#include "core/config/app_config.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::app {

namespace pf = tramelo::platform;

std::string wake_log_path() {
  return pf::path_u8(pf::u8path(pf::current().desktop_dir()) / WAKE_LOG_NAME);
}

namespace {

void wake_log(const std::string& message) {
  try {
    const std::string line =
        "[" + QTime::currentTime().toString("HH:mm:ss").toStdString() + "] " + message + "\n";
    std::ofstream out(pf::u8path(wake_log_path()), std::ios::app | std::ios::binary);
    out << line;
  } catch (...) {
    // the trace is best effort
  }
}

std::string num(std::uint64_t v) { return std::to_string(v); }

// Shows, raises and focuses one window the way Windows allows a background
// process to: its input queue is attached to the target's for the call.
void raise_window(pf::Platform& p, pf::Hwnd hwnd) {
  const bool was_visible = p.show_window(hwnd, pf::SW_SHOWNORMAL);
  wake_log("ShowWindow(" + num(hwnd) + ", SHOWNORMAL) was_visible=" + num(was_visible));
  p.bring_window_to_top(hwnd);
  const pf::Tid target = p.get_window_thread_process_id(hwnd).first;
  const pf::Tid self = p.get_current_thread_id();
  wake_log("target_tid=" + num(target) + " self_tid=" + num(self));
  const bool attached = target != self && p.attach_thread_input(self, target, true);
  const bool ok = p.set_foreground_window(hwnd);
  wake_log("SetForegroundWindow 返回: " + num(ok));
  if (attached) p.attach_thread_input(self, target, false);
  if (!ok) wake_log("重试 SetForegroundWindow 返回: " + num(p.set_foreground_window(hwnd)));
}

}  // namespace

MutexClaim _try_acquire_mutex() {
  try {
    auto& p = pf::current();
    const pf::MutexResult r = p.create_mutex(MUTEX_NAME);
    if (r.handle == 0) return {true, 0};
    if (r.last_error == pf::ERROR_ALREADY_EXISTS) {
      p.close_handle(r.handle);
      return {false, 0};
    }
    return {true, r.handle};
  } catch (...) {
    return {true, 0};
  }
}

void _wake_existing_instance() {
  wake_log("--- _wake_existing_instance 开始 ---");
  try {
    auto& p = pf::current();
    // Windows lets a process take the foreground only while the foreground
    // process allows it; we hold it now (the user just started us), so we
    // pass that on to the running instance before waking it.
    p.allow_set_foreground_window(pf::ASFW_ANY);
    const pf::UINT msg = p.register_window_message(SHOWMSG_NAME);
    wake_log("WM_SHOWME 注册结果: " + num(msg));
    if (msg != 0) {
      const bool sent = p.send_notify_message(pf::HWND_BROADCAST, msg, 0, 0);
      wake_log("广播 SendNotifyMessage 返回: " + num(sent));
    }

    // Hidden windows count: the running instance may sit in the tray.
    const std::u16string app_name = pf::to_u16(core::APP_NAME);
    std::vector<std::pair<pf::Hwnd, std::u16string>> found;
    for (const pf::Hwnd hwnd : p.enum_windows()) {
      if (!p.is_window(hwnd) || p.get_window(hwnd, pf::GW_OWNER) != 0) continue;
      const std::u16string title = p.get_window_text(hwnd, 256);
      if (title.find(app_name) != std::u16string::npos) found.emplace_back(hwnd, title);
    }
    std::string list = "[";
    for (const auto& [hwnd, title] : found) {
      if (list.size() > 1) list += ", ";
      list += "(" + num(hwnd) + ", '" + pf::to_u8(title) + "')";
    }
    wake_log("EnumWindows 找到 " + num(found.size()) + " 个窗口: " + list + "]");

    for (const auto& [hwnd, title] : found) {
      try {
        raise_window(p, hwnd);
      } catch (...) {
        wake_log("窗口 " + num(hwnd) + " 操作异常: " + describe_current_exception().message);
      }
    }

    if (found.empty()) {
      wake_log("EnumWindows 没找到，尝试 FindWindowW");
      for (const char16_t* cls : QT_WINDOW_CLASSES) {
        const pf::Hwnd hwnd = p.find_window(cls, {});
        if (hwnd == 0) continue;
        wake_log("FindWindowW(" + pf::to_u8(cls) + ") 找到 hwnd=" + num(hwnd));
        p.show_window(hwnd, pf::SW_SHOWNORMAL);
        p.bring_window_to_top(hwnd);
        p.set_foreground_window(hwnd);
        break;
      }
    }
    wake_log("--- _wake_existing_instance 完成，找到 " + num(found.size()) + " 个窗口 ---");
  } catch (...) {
    const ErrorText e = describe_current_exception();
    wake_log("_wake_existing_instance 异常: " + e.message);
    wake_log(e.type);
  }
}

}  // namespace tramelo::app
