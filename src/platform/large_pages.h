// Whole-picture buffers (tens of megabytes, allocated and dropped on every
// edit) cost one page fault per 4 KB when first written; on virtual machines
// that is far more than the work done on them. Where the system backs memory
// with large pages on request (Linux's transparent huge pages), this asks for
// them; elsewhere it does nothing. Only a hint: the contents, the size and
// who frees the memory do not change.
//
//   std::vector<std::uint8_t> pixels;
//   pixels.reserve(bytes);                                  // not touched yet
//   platform::advise_large_pages(pixels.data(), pixels.capacity());
//   pixels.resize(bytes);                                   // faults 2 MB at a time
#pragma once

#include <cstddef>

namespace tramelo::platform {

// Below this a buffer gains nothing worth a system call.
inline constexpr std::size_t LARGE_PAGE_MIN_BYTES = std::size_t{4} << 20;

// Advises [data, data + bytes) when it is at least LARGE_PAGE_MIN_BYTES and
// not yet written; memory already touched keeps its small pages. Never fails.
void advise_large_pages(void* data, std::size_t bytes);

// Hands memory the program has freed back to the system where the allocator
// would otherwise keep it for later (many small blocks, such as the tiles of
// a big picture's undo history, leave the heap full of holes). Call it after
// dropping a lot at once; it costs a walk of the heap. Never fails.
void release_free_memory();

}  // namespace tramelo::platform
