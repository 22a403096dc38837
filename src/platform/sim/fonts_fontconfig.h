#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace tramelo::platform::sim {

// The value of the machine's Fonts key when the simulated registry holds none.
std::vector<std::pair<std::u16string, RegValue>> fontconfig_font_values();

}  // namespace tramelo::platform::sim
