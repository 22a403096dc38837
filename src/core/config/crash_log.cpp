/*
 * Turns exceptions into timestamped text blocks, written to stderr and appended to a log file.
 * run_thread_body drives the whole path: it catches what the body throws, describes it, adds a
 * stack section and hands the text to write_crash_block. A mutex shared by all writers keeps
 * blocks from different threads from interleaving.
 */
#include "core/config/crash_log.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <typeinfo>

#include "platform/c_runtime.h"
#include "platform/platform.h"
#include "platform/stack_trace.h"
#include "platform/text.h"
#include "platform/type_name.h"

namespace tramelo::core {

namespace {
std::mutex& write_mutex() {
  static std::mutex m;
  return m;
}
}  // namespace

ErrorText describe_current_exception() {
  try {
    // Rethrows the exception being handled to recover its type, so call this only inside a catch
    // block; with no active exception, a bare throw ends the process through std::terminate.
    throw;
  } catch (const std::exception& e) {
    return {e.what(), platform::readable_type_name(typeid(e))};
  } catch (...) {
    return {"unknown exception", "(not a std::exception)"};
  }
}

std::string crash_log_path() {
  std::string dir = ".";
  try {
    dir = platform::current().desktop_dir();
  } catch (...) {
    // no platform yet: the working folder still gets the record
  }
  return platform::path_u8(platform::u8path(dir) / platform::u8path(CRASH_LOG_NAME));
}

std::string stack_section(int skip) {
  // The extra 1 accounts for this function's own frame.
  const std::string frames = platform::stack_trace(skip + 1);
  return frames.empty() ? "stack: (not available)" : "stack:\n" + frames;
}

void write_crash_block(const std::string& kind, const std::string& text) {
  const std::time_t now = std::time(nullptr);
  const std::tm tm = platform::local_time(now);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  const std::string block = "===== " + std::string(stamp) + " [" + kind + "] =====\n" + text + "\n\n";
  std::lock_guard lock(write_mutex());
  // stderr comes first, so the record still appears there when the file cannot be written.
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

void run_thread_body(const std::string& description, const std::function<void()>& body) {
  try {
    // An exception leaving a std::thread's function would terminate the process, so it is logged
    // and swallowed here; the caller gets no sign that the body failed.
    body();
  } catch (...) {
    const ErrorText e = describe_current_exception();
    write_crash_block("THREAD_EXCEPT", "Thread: " + description + "\n" + e.type + ": " + e.message +
                                           "\n" + stack_section());
  }
}

}  // namespace tramelo::core
