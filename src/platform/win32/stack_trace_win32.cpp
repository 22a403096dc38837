// Stack traces from CaptureStackBackTrace: module names and offsets always,
// function names through DbgHelp where the module carries debug information.
#include "platform/win32/win32_util.h"

#include <dbghelp.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/stack_trace.h"

namespace tramelo::platform {

namespace {

// DbgHelp is single-threaded; every call into it holds this.
std::mutex& dbghelp_mutex() {
  static std::mutex m;
  return m;
}

// Call with dbghelp_mutex held. SymInitialize runs once per process and its result is kept, so
// after a failure the traces carry only modules and offsets.
bool symbols_ready() {
  static const bool ready = [] {
    // Set before SymInitialize, whose TRUE registers every loaded module: with deferred loads, a
    // module's symbols are read only when an address in it is looked up.
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS);
    return SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
  }();
  return ready;
}

}  // namespace

std::string stack_trace(int skip, int max_frames) {
  try {
    if (max_frames <= 0) return {};
    void* frames[62];
    // Keeps the skipped and the captured frames within 62 together: skip = 2 leaves at most 59. A
    // negative result becomes 0 in the call below.
    const int wanted = max_frames < 62 - skip - 1 ? max_frames : 62 - skip - 1;
    const USHORT n = CaptureStackBackTrace(static_cast<DWORD>(skip + 1),
                                           static_cast<DWORD>(wanted > 0 ? wanted : 0), frames,
                                           nullptr);
    std::lock_guard lock(dbghelp_mutex());
    const bool symbols = symbols_ready();
    std::string out;
    for (USHORT i = 0; i < n; ++i) {
      const auto pc = reinterpret_cast<DWORD64>(frames[i]);
      HMODULE module = nullptr;
      std::string module_name = "?";
      // The reference count stays unchanged, so there is nothing to free. If no module holds the
      // address, module stays null and the offset printed is the whole address.
      if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                 GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCWSTR>(frames[i]), &module)) {
        wchar_t path[MAX_PATH];
        const DWORD len = GetModuleFileNameW(module, path, MAX_PATH);
        if (len > 0) {
          std::wstring p(path, len);
          const auto slash = p.find_last_of(L"\\/");
          module_name = win32::utf8(slash == std::wstring::npos ? p : p.substr(slash + 1));
        }
      }
      char offset[32];
      std::snprintf(offset, sizeof offset, "+0x%llx",
                    static_cast<unsigned long long>(pc - reinterpret_cast<DWORD64>(module)));
      std::string line = "  #" + std::to_string(i) + " " + module_name + offset;
      if (symbols) {
        // SYMBOL_INFO ends in a one-character Name array; the extra 256 bytes give the name room
        // to run past it.
        alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + 256];
        auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
        symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
        symbol->MaxNameLen = 255;
        DWORD64 displacement = 0;
        if (SymFromAddr(GetCurrentProcess(), pc, &displacement, symbol))
          line += std::string(" ") + symbol->Name;
      }
      out += line + "\n";
    }
    if (!out.empty()) out.pop_back();
    return out;
  } catch (...) {
    // A trace is an extra: running out of memory here yields an empty text, not a second error.
    return {};
  }
}

}  // namespace tramelo::platform
