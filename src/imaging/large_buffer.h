// Whole-picture buffers that are created for one result and soon dropped:
// sized so that the system may back them with large pages (see
// platform/large_pages.h), zero-filled as usual.
//
//   std::vector<std::uint8_t> index;
//   allocate_large(index, image.pixels());
#pragma once

#include <cstddef>

#include "platform/large_pages.h"

namespace tramelo::imaging {

// Gives the empty `buffer` (a std::vector or std::string) `n` value-initialised
// elements, advising the system before the first write.
template <class Buffer>
void allocate_large(Buffer& buffer, std::size_t n) {
  buffer.reserve(n);
  platform::advise_large_pages(buffer.data(), buffer.capacity() * sizeof(*buffer.data()));
  buffer.resize(n);
}

}  // namespace tramelo::imaging
