/*
 * Reads and saves the AI settings through one table of defaults, which also decides which keys
 * pass in either direction.
 */
#include "core/ai/ai_settings.h"

namespace tramelo::core {

AppConfig default_ai_settings() {
  return AppConfig{{"gen_size", "2K"},
                   {"palette_n", 6},
                   {"palette", AppConfig::array()},
                   {"palette_mode", "auto"},
                   {"needles", 0}};
}

AppConfig get_ai_settings() {
  auto settings = default_ai_settings();
  const auto config = load_config();
  const auto it = config.find(AI_CFG_KEY);
  if (it == config.end() || !it->is_object()) return settings;
  for (auto& [key, value] : settings.items()) {
    // Stored values are taken over without a type check, so a reader must check the type itself.
    const auto stored = it->find(key);
    if (stored != it->end()) value = *stored;
  }
  return settings;
}

AppConfig save_ai_settings(const AppConfig& keys) {
  const auto known = default_ai_settings();
  AppConfig result;
  // Merging inside the callback changes the config that update_config hands over, not a copy
  // loaded earlier.
  update_config([&](AppConfig& config) {
    // A section of another type is replaced by an empty object, since setting a key in it would
    // throw.
    if (!config.contains(AI_CFG_KEY) || !config[AI_CFG_KEY].is_object())
      config[AI_CFG_KEY] = AppConfig::object();
    auto& section = config[AI_CFG_KEY];
    for (const auto& [key, value] : keys.items())
      if (known.contains(key)) section[key] = value;
    result = section;
  });
  return result;
}

}  // namespace tramelo::core
