/*
 * Overlays the saved "cloud_sync" section on built-in defaults when reading, and merges chosen
 * keys into that section when writing. Reading goes value by value, so one bad entry costs only
 * itself; folder paths are checked on disk before they are normalised and kept. Writing lets
 * through only the listed setting keys.
 */
#include "core/cloud/sync_settings.h"

#include <filesystem>
#include <type_traits>

#include "core/config/json_number.h"
#include "platform/platform.h"

namespace tramelo::core {

namespace {

const char* const SETTING_KEYS[] = {"folders",   "storage_mode", "freq",
                                    "notify_done", "notify_err", "last_sync_ts"};

bool is_setting_key(const std::string& key) {
  for (const char* k : SETTING_KEYS)
    if (key == k) return true;
  return false;
}

// Copies one saved value into `value`, which must already hold the default: an absent key leaves
// it alone. Integers go through whole_number; bool is excluded there because C++ counts it as an
// integral type.
template <typename T>
void overlay(const AppConfig& section, const char* key, T& value) {
  const auto it = section.find(key);
  if (it == section.end()) return;
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    // A float beyond range (1e300) would convert with undefined results.
    if (it->is_number()) {
      if (const auto n = whole_number<T>(*it)) value = *n;
      return;
    }
  }
  try {
    value = it->get<T>();
  } catch (const AppConfig::exception&) {
    // A value of the wrong kind keeps the default, as a missing one does.
  }
}

}  // namespace

std::string normalise_sync_path(const std::string& path) {
  std::string out = path;
  for (auto& c : out)
    if (c == '/') c = '\\';
  // The root of a drive keeps its separator, since "C:" alone means the current folder on that
  // drive: "C:/" becomes "C:\", while "C:/Data/" becomes "C:\Data".
  while (out.size() > 1 && out.back() == '\\' && !(out.size() == 3 && out[1] == ':'))
    out.pop_back();
  return out;
}

SyncSettings get_sync_settings() {
  SyncSettings s;
  const auto config = load_config();
  const auto it = config.find("cloud_sync");
  if (it == config.end() || !it->is_object()) return s;
  const auto& section = *it;
  overlay(section, "storage_mode", s.storage_mode);
  overlay(section, "freq", s.freq);
  overlay(section, "notify_done", s.notify_done);
  overlay(section, "notify_err", s.notify_err);
  overlay(section, "last_sync_ts", s.last_sync_ts);
  const auto folders = section.find("folders");
  if (folders == section.end() || !folders->is_array()) return s;
  for (const auto& entry : *folders) {
    SyncFolder f;
    if (entry.is_string()) {
      f.path = entry.get<std::string>();
    } else if (entry.is_object() && entry.value("path", AppConfig()).is_string()) {
      f.path = entry["path"].get<std::string>();
      overlay(entry, "last_sync_ts", f.last_sync_ts);
      if (entry.contains("last_summary") && entry["last_summary"].is_object())
        f.last_summary = entry["last_summary"];
    } else {
      continue;
    }
    std::error_code ec;
    // With `ec` a path that can't be examined counts as no folder instead of throwing. Such an
    // entry is left out of the result only; the saved section keeps it.
    if (f.path.empty() || !std::filesystem::is_directory(platform::current().native_path(f.path), ec))
      continue;
    f.path = normalise_sync_path(f.path);
    // One sync folder: the last good entry wins.
    s.folders = {f};
  }
  return s;
}

AppConfig save_sync_settings(const AppConfig& keys) {
  AppConfig result;
  update_config([&](AppConfig& config) {
    if (!config.contains("cloud_sync") || !config["cloud_sync"].is_object())
      config["cloud_sync"] = AppConfig::object();
    auto& section = config["cloud_sync"];
    // Values are stored as given, without a check of their kind; keys not passed in keep their
    // saved values.
    for (const auto& [key, value] : keys.items())
      if (is_setting_key(key)) section[key] = value;
    result = section;
  });
  return result;
}

}  // namespace tramelo::core
