#include "app/startup/single_instance.h"

#include <QTime>
#include <fstream>
#include <string>

#include "app/startup/crash_logger.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::app {

namespace pf = tramelo::platform;

std::string wake_log_path() {
  return pf::path_u8(pf::u8path(pf::current().desktop_dir()) / pf::u8path(WAKE_LOG_NAME));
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

void _release_mutex(MutexClaim& claim) {
  if (claim.handle == 0) return;
  try {
    pf::current().close_handle(claim.handle);
  } catch (...) {
    // The system frees it with the process anyway.
  }
  claim.handle = 0;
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
    wake_log("--- _wake_existing_instance 完成 ---");
  } catch (...) {
    const ErrorText e = describe_current_exception();
    wake_log("_wake_existing_instance 异常: " + e.message);
    wake_log(e.type);
  }
}

}  // namespace tramelo::app
