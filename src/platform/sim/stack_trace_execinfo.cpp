// Stack traces from the C library's `backtrace`; names through `dladdr`
// (exported symbols only) and the C++ demangler.
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/stack_trace.h"

namespace tramelo::platform {

// Collects raw return addresses first, then resolves them one by one into lines numbered from 0
// after the skipped frames.
std::string stack_trace(int skip, int max_frames) {
  try {
    if (max_frames <= 0) return {};
    // The extra slot is for this function's own frame: with skip 0 and max_frames 48, 49 are
    // captured and printing starts at index 1.
    std::vector<void*> frames(static_cast<std::size_t>(max_frames + skip + 1));
    const int n = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    std::string out;
    int shown = 0;
    for (int i = skip + 1; i < n; ++i) {
      void* const pc = frames[static_cast<std::size_t>(i)];
      Dl_info info{};
      const bool known = ::dladdr(pc, &info) != 0;
      const char* module = known && info.dli_fname ? info.dli_fname : "?";
      // For an unknown module the base is 0, so the printed offset is the full address.
      const auto base = reinterpret_cast<std::uintptr_t>(known ? info.dli_fbase : nullptr);
      char offset[32];
      std::snprintf(offset, sizeof offset, "+0x%zx",
                    static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(pc) - base));
      std::string text = "  #" + std::to_string(shown++) + " " + module + offset;
      if (known && info.dli_sname) {
        int status = 0;
        char* name = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        text += " ";
        text += status == 0 && name ? name : info.dli_sname;
        // The demangler allocates with malloc; freeing null after a failed demangle is harmless.
        std::free(name);
      }
      out += text + "\n";
    }
    if (!out.empty()) out.pop_back();
    return out;
  } catch (...) {
    // Building the text may run out of memory, and a failure record must not raise a second
    // failure.
    return {};
  }
}

}  // namespace tramelo::platform
