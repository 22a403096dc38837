// Writing the registry, which the Platform interface only reads: one string
// value of a key that exists (the version shown in the installer's entry in
// the installed programs). Never creates a key. The simulated desktop writes
// its own registry.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace tramelo::platform {

// REG_SZ `name` = `value` in `key` (64-bit view). False when the key cannot be
// opened for writing or the write fails.
bool reg_set_string(RegRoot root, std::u16string_view key, std::u16string_view name,
                    std::u16string_view value);

}  // namespace tramelo::platform
