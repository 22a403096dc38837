#include "core/cad/window_log.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/config/app_config.h"
#include "platform/c_runtime.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

std::string window_log_path() {
  return platform::path_u8(platform::u8path(get_internal_dir()) / "window_log.txt");
}

void write_window_log() {
  try {
    auto& p = platform::current();
    // Local time of the clock in use, so that entries agree with virtual time.
    const auto secs = static_cast<std::time_t>(p.clock().wall_now());
    const std::tm tm = platform::local_time(secs);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "=== %04d-%02d-%02d %02d:%02d:%02d ===\n",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string text = stamp;
    // Every process's windows: this log is for finding what covered the CAD.
    for (const auto h : p.enum_windows()) {
      if (!p.is_window_visible(h)) continue;
      const std::string title = platform::trim(platform::to_u8(p.get_window_text(h, 256)));
      if (!title.empty()) text += "  \"" + title + "\"\n";
    }
    text += "\n";
    std::error_code ec;
    std::filesystem::create_directories(platform::u8path(get_internal_dir()), ec);
    static std::mutex file_mutex;
    std::lock_guard lock(file_mutex);
    std::ofstream out(platform::u8path(window_log_path()), std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  } catch (...) {
    // The log is a diagnostic aid; it never fails the wait that wrote it.
  }
}

}  // namespace tramelo::core
