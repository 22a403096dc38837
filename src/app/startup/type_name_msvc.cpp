// MSVC's type_info::name is already readable ("class std::runtime_error").
#include "app/startup/type_name.h"

namespace tramelo::app {
std::string readable_type_name(const std::type_info& type) { return type.name(); }
}  // namespace tramelo::app
