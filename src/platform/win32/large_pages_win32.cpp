// Windows has no transparent large pages: its large pages must be locked,
// need a privilege users lack, and are allocated apart. Buffers keep the
// default pages.
#include <malloc.h>

#include "platform/large_pages.h"

namespace tramelo::platform {

void advise_large_pages(void* /*data*/, std::size_t /*bytes*/) {}

// The C runtime's heap gives its free blocks back to the system on request.
void release_free_memory() { _heapmin(); }

}  // namespace tramelo::platform
