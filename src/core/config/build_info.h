// What kind of build this is. A development build trusts the development
// update key and a server on this machine, and says so wherever the version
// is shown; a release carries the key and server of the release settings.
#pragma once

#include <string>

namespace tramelo::core {

inline constexpr const char* DEV_BUILD_MARK = "开发版";

bool is_release_build();

// The version as the user sees it: APP_VERSION, followed by " 开发版" in a
// development build. Comparisons use APP_VERSION itself.
std::string app_version_label();

}  // namespace tramelo::core
