// Writes the fuzzer's seed corpus: "Contents" streams of demo patterns and a
// few unusual shapes, one raw stream per file.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "demo_patterns.h"
#include "platform/sim/pds_file.h"

namespace fs = std::filesystem;
using tramelo::platform::sim::Bytes;
using tramelo::platform::sim::PdsContentsBuilder;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tramelo-fuzz-seeds OUT_DIR\n");
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  int n = 0;
  // Numbers the files in call order, seed0 upward, so n ends as the total printed below. Binary
  // mode keeps line-end bytes such as the \r\n in one seed as they are on every platform.
  const auto put = [&](const Bytes& b) {
    std::ofstream f(out / ("seed" + std::to_string(n++)), std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  for (int i = 0; i < 16; ++i) {
    auto p = tramelo::demo::demo_pattern(i);
    // Odd patterns carry a preview. Nine pixels make 27 bytes a row, not a multiple of four, so
    // the BMP format pads each row to 28.
    if (i % 2) p.preview = tramelo::platform::sim::make_bmp24(9, 7, Bytes(9 * 7 * 3, 0x40));
    put(tramelo::platform::sim::build_pds_contents(p));
  }
  put(PdsContentsBuilder().start("H2").raw_utf16("H2-2\r\n").machine(52, 12, 2).bytes());
  put(PdsContentsBuilder().raw({0x01}).label("纱嘴(左)", "1,2").label("纱嘴(左)", "3").bytes());
  put(PdsContentsBuilder().label("编织时间(高速)", "0035129").head_width(1500).bytes());
  // A valid stream that stops halfway, so the corpus also holds one that ends early.
  Bytes cut = tramelo::platform::sim::build_pds_contents(tramelo::demo::demo_pattern(3));
  cut.resize(cut.size() / 2);
  put(cut);
  std::printf("%d seeds written to %s\n", n, argv[1]);
  return 0;
}
