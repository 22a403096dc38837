#include "core/config/app_config.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include "core/config/fs_util.h"
#include "core/config/stage_table.h"
#include "platform/c_runtime.h"
#include "platform/file_lock.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using platform::u8path;

namespace {

// How long a file that exists but cannot be read is given to become readable
// (a scanner or a sync client holding it), and how long a writer waits for
// another process's load-modify-save.
constexpr double READ_RETRY_SECONDS = 1.0;
constexpr double READ_RETRY_INTERVAL = 0.1;
constexpr double LOCK_TIMEOUT_SECONDS = 10.0;

std::recursive_mutex& config_mutex() {
  static std::recursive_mutex m;
  return m;
}

std::function<bool(std::string&)>& read_hook() {
  static std::function<bool(std::string&)> hook;
  return hook;
}

// The process-wide lock plus the lock file beside config.json. Nested use on
// one thread (update_config saving through save_config) takes the file lock
// once: a second lock on the same file would wait for ourselves.
class ConfigLock {
 public:
  ConfigLock() : guard_(config_mutex()) {
    if (depth()++ > 0) return;
    const std::string path = get_config_path();
    std::error_code ec;
    fs::create_directories(u8path(path).parent_path(), ec);
    held() = platform::FileLock::acquire(path + ".lock", LOCK_TIMEOUT_SECONDS, error_);
    if (!held()) {
      --depth();
      failed_ = true;
    }
  }
  ~ConfigLock() {
    if (failed_) return;
    if (--depth() == 0) held().release();
  }
  ConfigLock(const ConfigLock&) = delete;
  ConfigLock& operator=(const ConfigLock&) = delete;

  bool ok() const { return !failed_; }
  const std::string& error() const { return error_; }

 private:
  // Guarded by config_mutex().
  static int& depth() {
    static int d = 0;
    return d;
  }
  static platform::FileLock& held() {
    static platform::FileLock lock;
    return lock;
  }

  std::lock_guard<std::recursive_mutex> guard_;
  bool failed_ = false;
  std::string error_;
};

enum class FileState { Missing, Unreadable, Unparsable, Ok };

struct Loaded {
  FileState state = FileState::Missing;
  AppConfig config;      // the parsed object when Ok
  std::string text;      // the raw bytes when Unparsable (kept as .bad)
  std::string error;     // why it could not be read
};

// One attempt at reading the whole file; a missing file is not an error.
FileState read_once(const std::string& path, std::string& out, std::string& error) {
  if (auto& hook = read_hook(); hook && !hook(error)) return FileState::Unreadable;
  std::error_code ec;
  const auto status = fs::status(u8path(path), ec);
  if (status.type() == fs::file_type::not_found) return FileState::Missing;
  if (ec) {
    error = ec.message();
    return FileState::Unreadable;
  }
  if (fs::is_directory(status)) {
    error = "它是一个文件夹";
    return FileState::Unreadable;
  }
  std::ifstream in(u8path(path), std::ios::binary);
  if (!in) {
    error = "无法打开（" + std::generic_category().message(errno) + "）";
    return FileState::Unreadable;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    error = "读取失败";
    return FileState::Unreadable;
  }
  out = ss.str();
  return FileState::Ok;
}

// Parses the file's text; nullopt when it is not a JSON object or nests too
// deeply. A leading UTF-8 byte-order mark (never written by us, but added by
// some editors) is accepted.
std::optional<AppConfig> parse_config_text(std::string_view text) {
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
  if (detail::nesting_exceeds(text, MAX_CONFIG_DEPTH)) return std::nullopt;
  auto parsed = AppConfig::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// Reads and parses config.json, trying again for a moment while it exists
// but cannot be read.
Loaded load_file() {
  const std::string path = get_config_path();
  Loaded out;
  std::string text;
  auto attempt = [&] {
    text.clear();
    out.state = read_once(path, text, out.error);
    return out.state != FileState::Unreadable;
  };
  try {
    platform::wait_until(platform::current().clock(), attempt, READ_RETRY_SECONDS,
                         READ_RETRY_INTERVAL);
  } catch (const std::exception& e) {
    out.state = FileState::Unreadable;
    out.error = e.what();
  }
  if (out.state != FileState::Ok) return out;
  if (auto parsed = parse_config_text(text)) {
    out.config = std::move(*parsed);
  } else {
    out.state = FileState::Unparsable;
    out.text = std::move(text);
  }
  return out;
}

// "config.json.bad", or a name with the time when that is taken; an earlier
// copy is never overwritten.
std::string free_bad_name(const std::string& path) {
  std::error_code ec;
  std::string name = path + ".bad";
  if (!fs::exists(u8path(name), ec) && !ec) return name;
  const auto secs = static_cast<std::time_t>(platform::current().clock().wall_now());
  const std::tm tm = platform::local_time(secs);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  name = path + ".bad-" + stamp;
  for (int n = 2; fs::exists(u8path(name), ec) || ec; ++n) {
    ec.clear();
    name = path + ".bad-" + stamp + "-" + std::to_string(n);
  }
  return name;
}

ConfigResult failed(const std::string& path, const std::string& error) {
  _slog("save_config FAILED path=" + path + " err=" + error);
  return {false, error};
}

// The save itself; the caller holds the ConfigLock. `current` is what the
// file held when the caller read it under the same lock.
ConfigResult save_locked(const AppConfig& config, const Loaded& current) {
  const std::string path = get_config_path();
  try {
    if (current.state == FileState::Unreadable)
      return failed(path, "配置文件 config.json 存在但无法读取（" + current.error +
                              "），未覆盖它");
    std::error_code ec;
    fs::create_directories(u8path(get_internal_dir()), ec);

    std::string error;
    if (current.state == FileState::Unparsable) {
      // The unreadable settings are the user's: keep them before replacing.
      const std::string bad = free_bad_name(path);
      if (!atomic_write_file(bad, current.text, error))
        return failed(path, "无法把读不了的配置文件另存为 " + bad + "：" + error);
      _slog("config.json unreadable, kept as " + bad);
    }

    const std::string text =
        config.dump(2, ' ', false, AppConfig::error_handler_t::replace) + "\n";
    if (!atomic_write_file(path, text, error)) return failed(path, error);
    return {};
  } catch (const std::exception& e) {
    return failed(path, e.what());
  }
}

}  // namespace

namespace detail {
void set_config_read_hook(std::function<bool(std::string& error)> hook) {
  std::lock_guard lock(config_mutex());
  read_hook() = std::move(hook);
}

bool nesting_exceeds(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}
}  // namespace detail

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
  Loaded loaded = load_file();
  if (loaded.state == FileState::Ok) return std::move(loaded.config);
  if (loaded.state == FileState::Unreadable)
    _slog("config.json cannot be read, using defaults: " + loaded.error);
  return fallback_config();
}

std::optional<AppConfig> load_config_checked(std::string& error) {
  std::lock_guard lock(config_mutex());
  Loaded loaded = load_file();
  switch (loaded.state) {
    case FileState::Ok: return std::move(loaded.config);
    case FileState::Missing: return fallback_config();
    case FileState::Unreadable: error = "配置文件无法读取（" + loaded.error + "）"; break;
    case FileState::Unparsable: error = "配置文件已损坏，无法解析: " + get_config_path(); break;
  }
  return std::nullopt;
}

bool json_depth_exceeds(const AppConfig& value, int max_depth) {
  std::vector<std::pair<const AppConfig*, int>> stack{{&value, 0}};
  while (!stack.empty()) {
    const auto [v, depth] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    if (depth + 1 > max_depth) return true;
    for (const auto& child : *v) stack.emplace_back(&child, depth + 1);
  }
  return false;
}

ConfigResult save_config(const AppConfig& config) {
  if (json_depth_exceeds(config, MAX_CONFIG_DEPTH))
    return failed(get_config_path(), "配置的嵌套超过 " + std::to_string(MAX_CONFIG_DEPTH) + " 层");
  ConfigLock lock;
  if (!lock.ok()) return failed(get_config_path(), lock.error());
  return save_locked(config, load_file());
}

ConfigResult update_config(const std::function<void(AppConfig&)>& change) {
  ConfigLock lock;
  if (!lock.ok()) return failed(get_config_path(), lock.error());
  Loaded current = load_file();
  if (current.state == FileState::Unreadable) return save_locked(AppConfig(), current);
  AppConfig config =
      current.state == FileState::Ok ? std::move(current.config) : fallback_config();
  change(config);
  // The loader counts a deeper file as corrupt; it would lose every setting.
  if (json_depth_exceeds(config, MAX_CONFIG_DEPTH))
    return failed(get_config_path(), "配置的嵌套超过 " + std::to_string(MAX_CONFIG_DEPTH) + " 层");
  return save_locked(config, current);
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
    p = platform::path_u8(u8path(dir) / u8path("Tramelo_启动日志.log"));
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
    const std::tm tm = platform::local_time(secs);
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
