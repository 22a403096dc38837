// Windows has no transparent large pages: its large pages must be locked,
// need a privilege users lack, and are allocated apart. Buffers keep the
// default pages.
#include "platform/large_pages.h"

namespace tramelo::platform {

void advise_large_pages(void* /*data*/, std::size_t /*bytes*/) {}

}  // namespace tramelo::platform
