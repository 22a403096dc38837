// The calling thread's stack as text, for crash and failure records: one line
// per frame, innermost first, "  #{n} {module}+0x{offset} {function}" (the
// function where the binary carries its name). Never throws; "" when the
// system cannot walk the stack.
#pragma once

#include <string>

namespace tramelo::platform {

// `skip` leaves out that many innermost frames besides this function's own.
std::string stack_trace(int skip = 0, int max_frames = 48);

}  // namespace tramelo::platform
