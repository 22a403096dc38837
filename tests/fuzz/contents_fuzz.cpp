// libFuzzer target: the "Contents" readers and the preview extraction over
// arbitrary bytes. Any read past the stream's end, any undefined behaviour or
// crash is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/patterns/pds_reader.h"
#include "imaging/pds_preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy in its own allocation, so ASan sees the exact end of the stream.
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  using namespace tramelo;
  (void)core::detail::machine_type_from_contents(contents);
  (void)core::detail::machine_info_from_contents(contents);
  (void)core::detail::record_from_contents(contents, "fuzz.pds");
  (void)core::search_string(contents, "MACHINE");
  (void)imaging::preview_from_contents(contents);
  return 0;
}
