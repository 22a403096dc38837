/*
 * Reports the build kind, fixed at compile time by TRAMELO_RELEASE_BUILD, and derives the
 * displayed version label from it.
 */
#include "core/config/build_info.h"

#include "core/config/app_config.h"

namespace tramelo::core {

bool is_release_build() {
#ifdef TRAMELO_RELEASE_BUILD
  return true;
#else
  return false;
#endif
}

std::string app_version_label() {
  std::string label = APP_VERSION;
  if (!is_release_build()) label += std::string(" ") + DEV_BUILD_MARK;
  return label;
}

}  // namespace tramelo::core
