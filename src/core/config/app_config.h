// The application folder, config.json and the diagnostic log.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/config/indexed_ordered_map.h"

namespace tramelo::core {

inline constexpr const char* APP_NAME = "Tramelo Pro";
inline constexpr const char* APP_VERSION = "2026.09.23.4";

// The whole content of config.json; ordered so keys keep their place in the
// file, with an index on large objects so that loading and looking up stay
// linear in the file's size.
using AppConfig = nlohmann::basic_json<indexed_ordered_map>;

// Nesting deeper than this counts as unreadable: the deepest section the
// system writes is a handful of levels, and unbounded nesting only exhausts
// the stack of whatever walks the value.
inline constexpr int MAX_CONFIG_DEPTH = 64;

// What a save reported. Callers that do not care may ignore it.
struct ConfigResult {
  bool ok = true;
  std::string error;  // why the save did not happen ("" on success)
  explicit operator bool() const { return ok; }
};

std::string get_app_dir();
// {app dir}/_internal
std::string get_internal_dir();
std::string get_config_path();

// A fresh copy of the configuration; the fallback content when the file is
// missing, unparsable or (after a few tries) cannot be read. Never fails.
AppConfig load_config();
// The configuration for work that must not run on defaults the user did
// not choose (workbooks carry the title and contact): none, with `error`
// saying why, when config.json exists but cannot be read or parsed. A
// missing file gives the fallback content.
std::optional<AppConfig> load_config_checked(std::string& error);
// Whether a value nests arrays and objects deeper than `max_depth` (a
// scalar has depth 0). Walks without recursion, so any depth is safe.
bool json_depth_exceeds(const AppConfig& value, int max_depth);
// Writes the mapping as the whole new file, atomically: the old file stays
// intact until the new one is complete. Refuses to write over a file that
// exists but cannot be read (it may be held for a moment by a virus scanner
// or a sync client, and its settings would be lost). An unparsable file is
// kept first as "config.json.bad", or, when that exists already, as
// "config.json.bad-YYYYMMDD-HHMMSS". A failure is logged and returned.
ConfigResult save_config(const AppConfig& config);
// Load, change, save under one lock that holds across threads and processes
// (a lock file beside config.json): every settings writer goes through here
// so that no key written by one writer is lost by another, also when the
// program and tramelo-cli write at once. When the file cannot be read,
// `change` is not called and nothing is written.
ConfigResult update_config(const std::function<void(AppConfig&)>& change);

// The three keys a missing or unreadable file yields.
AppConfig fallback_config();

std::string _log_path();
void _slog(const std::string& message);

namespace detail {
// Forgets the cached diagnostic log path (tests switch home folders).
void reset_log_path();
// Test seam: called before each read of config.json; returning false with
// `error` makes that read fail as a locked or forbidden file would.
void set_config_read_hook(std::function<bool(std::string& error)> hook);
// Whether the text nests arrays and objects deeper than `max_depth`.
bool nesting_exceeds(std::string_view text, int max_depth);
}  // namespace detail

}  // namespace tramelo::core
