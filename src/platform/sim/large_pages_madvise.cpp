// Transparent huge pages by madvise: only the 2 MB-aligned part of the
// buffer can be backed by them, and the kernel decides whether it does.
#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>

#include "platform/large_pages.h"

namespace tramelo::platform {

void advise_large_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (!data || bytes < LARGE_PAGE_MIN_BYTES) return;
  constexpr std::uintptr_t LARGE_PAGE = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  const std::uintptr_t last = (begin + bytes) & ~(LARGE_PAGE - 1);
  // A refusal (no THP in this kernel, or disabled) only leaves small pages.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace tramelo::platform
