// The "ai" section of config.json. Only "gen_size" is used (the redraw's
// size class); the other four keys are carried with their defaults so that
// files written by other releases keep them.
#pragma once

#include "core/config/app_config.h"

namespace tramelo::core {

inline constexpr const char* AI_CFG_KEY = "ai";

// {"gen_size": "2K", "palette_n": 6, "palette": [], "palette_mode": "auto", "needles": 0}
AppConfig default_ai_settings();

// The defaults with each of the five keys the stored section holds laid
// over them; other stored keys are not returned. Never fails.
AppConfig get_ai_settings();

// Sets those of `keys` that are among the five in the stored section (other
// keys of the section stay), saves through update_config and returns the
// section as stored.
AppConfig save_ai_settings(const AppConfig& keys);

}  // namespace tramelo::core
