#include "app/startup/crash_logger.h"

#include <QDateTime>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <typeinfo>

#include "app/startup/type_name.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::app {

namespace {

std::mutex g_write_mutex;
std::atomic<bool> g_installed{false};
std::thread::id g_main_thread;
std::terminate_handler g_previous_terminate = nullptr;

std::string thread_description() {
  std::ostringstream s;
  s << "thread " << std::this_thread::get_id();
  return s.str();
}

[[noreturn]] void on_terminate() {
  // Reached when an exception escapes a thread that has no guard (or escapes
  // main). Record it before the process ends.
  if (std::current_exception()) {
    try {
      std::rethrow_exception(std::current_exception());
    } catch (...) {
      const ErrorText e = describe_current_exception();
      const bool main_thread = std::this_thread::get_id() == g_main_thread;
      write_crash_block(main_thread ? "EXCEPT" : "THREAD_EXCEPT",
                        (main_thread ? std::string() : "Thread: " + thread_description() + "\n") +
                            e.type + ": " + e.message + "\nthe process ends");
    }
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

ErrorText describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    return {e.what(), readable_type_name(typeid(e))};
  } catch (...) {
    return {"unknown exception", "(not a std::exception)"};
  }
}

std::string crash_log_path() {
  std::string home = "/";
  try {
    home = platform::current().home_dir();
  } catch (...) {
  }
  return platform::path_u8(platform::u8path(home) / "Desktop" / CRASH_LOG_NAME);
}

void write_crash_block(const std::string& kind, const std::string& text) {
  const std::string stamp =
      QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
  const std::string block = "===== " + stamp + " [" + kind + "] =====\n" + text + "\n\n";
  std::lock_guard lock(g_write_mutex);
  std::fputs(block.c_str(), stderr);
  try {
    const auto path = platform::u8path(crash_log_path());
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << block;
  } catch (...) {
    // a crash log that cannot be written is dropped
  }
}

void _install_crash_logger() {
  if (g_installed.exchange(true)) return;
  try {
    g_main_thread = std::this_thread::get_id();
    g_previous_terminate = std::set_terminate(on_terminate);
  } catch (...) {
    // the program starts without the hooks
  }
}

void run_thread_body(const std::string& description, const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    const ErrorText e = describe_current_exception();
    write_crash_block("THREAD_EXCEPT", "Thread: " + description + "\n" + e.type + ": " + e.message);
  }
}

}  // namespace tramelo::app
