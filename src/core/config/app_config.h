// The application folder, config.json and the diagnostic log.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace tramelo::core {

inline constexpr const char* APP_NAME = "Tramelo Pro";
inline constexpr const char* APP_VERSION = "2026.09.23.4";

// The whole content of config.json; ordered so keys keep their place in the file.
using AppConfig = nlohmann::ordered_json;

std::string get_app_dir();
// {app dir}/_internal
std::string get_internal_dir();
std::string get_config_path();

// A fresh copy of the configuration; the fallback content when the file is
// missing or unreadable. Never fails.
AppConfig load_config();
// Writes the mapping as the whole new file, atomically: the old file stays
// intact until the new one is complete. Never fails towards the caller.
void save_config(const AppConfig& config);
// Load, change, save under one process-wide lock: every settings writer goes
// through here so that no key written by one writer is lost by another.
void update_config(const std::function<void(AppConfig&)>& change);

// The three keys a missing or unreadable file yields.
AppConfig fallback_config();

std::string _log_path();
void _slog(const std::string& message);

namespace detail {
// Forgets the cached diagnostic log path (tests switch home folders).
void reset_log_path();
}  // namespace detail

}  // namespace tramelo::core
