/*
 * Sets a string value in the simulated registry, but only under an existing key: set_value alone
 * would create it, so enum_subkeys is asked first, and any other backend gets false.
 */
#include "platform/registry_write.h"

#include "platform/sim/sim_platform.h"

namespace tramelo::platform {

bool reg_set_string(RegRoot root, std::u16string_view key, std::u16string_view name,
                    std::u16string_view value) {
  auto* sim = dynamic_cast<sim::SimPlatform*>(&current());
  if (!sim || !sim->registry().enum_subkeys(root, key)) return false;
  RegValue v;
  v.type = RegValue::Type::String;
  v.text = std::u16string(value);
  return sim->registry().set_value(root, key, name, v);
}

}  // namespace tramelo::platform
