// MSVC's type_info::name is already readable ("class std::runtime_error").
#include "platform/type_name.h"

namespace tramelo::platform {
std::string readable_type_name(const std::type_info& type) { return type.name(); }
}  // namespace tramelo::platform
