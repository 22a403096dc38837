// A C++ type's name as a reader writes it ("std::runtime_error"), for logs.
#pragma once

#include <string>
#include <typeinfo>

namespace tramelo::platform {
std::string readable_type_name(const std::type_info& type);
}
