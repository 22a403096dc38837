#include "core/config/app_config.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "core/config/fs_util.h"
#include "core/config/stage_table.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using platform::u8path;

namespace {

std::recursive_mutex& config_mutex() {
  static std::recursive_mutex m;
  return m;
}

// Parses the file's text; nullopt when it is not a JSON object. A leading
// UTF-8 byte-order mark (never written by us, but added by some editors) is
// accepted.
std::optional<AppConfig> parse_config_text(std::string text) {
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  auto parsed = AppConfig::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace

std::string get_app_dir() { return platform::current().app_dir(); }

std::string get_internal_dir() { return platform::path_u8(u8path(get_app_dir()) / "_internal"); }

std::string get_config_path() {
  return platform::path_u8(u8path(get_internal_dir()) / "config.json");
}

AppConfig fallback_config() {
  AppConfig c = AppConfig::object();
  c["title"] = std::string(DEFAULT_TITLE);
  auto stages = AppConfig::array();
  auto values = AppConfig::object();
  for (const auto& [name, value] : DEFAULT_STAGE_TABLE) {
    stages.push_back(std::string(name));
    values[std::string(name)] = std::string(value);
  }
  c["stages"] = std::move(stages);
  c["stage_values"] = std::move(values);
  return c;
}

AppConfig load_config() {
  std::lock_guard lock(config_mutex());
  std::string text;
  if (!read_file(get_config_path(), text)) return fallback_config();
  auto parsed = parse_config_text(std::move(text));
  return parsed ? std::move(*parsed) : fallback_config();
}

void save_config(const AppConfig& config) {
  std::lock_guard lock(config_mutex());
  const std::string path = get_config_path();
  try {
    std::error_code ec;
    fs::create_directories(u8path(get_internal_dir()), ec);

    // An unreadable file would be lost by this save: keep one copy of it.
    std::string old;
    if (read_file(path, old) && !parse_config_text(old)) {
      std::string err;
      if (atomic_write_file(path + ".bad", old, err)) {
        _slog("config.json unreadable, kept as " + path + ".bad");
      } else {
        _slog("config.json unreadable, copy to .bad failed: " + err);
      }
    }

    const std::string text =
        config.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    std::string error;
    if (!atomic_write_file(path, text, error)) {
      _slog("save_config FAILED path=" + path + " err=" + error);
    }
  } catch (const std::exception& e) {
    _slog("save_config FAILED path=" + path + " err=" + e.what());
  }
}

void update_config(const std::function<void(AppConfig&)>& change) {
  std::lock_guard lock(config_mutex());
  AppConfig config = load_config();
  change(config);
  save_config(config);
}

// ---- diagnostic log ----

namespace {

std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

std::optional<std::string>& cached_log_path() {
  static std::optional<std::string> p;
  return p;
}

// The word naming the interface front end, the same on every line.
constexpr const char* LOG_TAG = "[Qt]";

}  // namespace

namespace detail {
void reset_log_path() {
  std::lock_guard lock(log_mutex());
  cached_log_path().reset();
}
}  // namespace detail

std::string _log_path() {
  std::lock_guard lock(log_mutex());
  auto& p = cached_log_path();
  if (!p) {
    std::string dir;
    try {
      dir = platform::current().desktop_dir();
    } catch (...) {
      dir = ".";
    }
    p = platform::path_u8(u8path(dir) / "Tramelo_启动日志.log");
  }
  return *p;
}

void _slog(const std::string& message) {
  try {
    const std::string path = _log_path();
    const auto now = std::chrono::system_clock::now();
    const auto secs = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        now.time_since_epoch()) .count() % 1000;
    std::lock_guard lock(log_mutex());
    std::tm tm{};
    if (const std::tm* t = std::localtime(&secs)) tm = *t;
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d.%03d]", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms < 0 ? 0 : ms));
    std::string line = std::string(stamp) + LOG_TAG + " " + message + "\n";
    std::ofstream out(u8path(path), std::ios::binary | std::ios::app);
    if (!out) return;
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  } catch (...) {
    // A diagnostic line is never worth failing the caller.
  }
}

}  // namespace tramelo::core
