// tramelo-demo OUT_DIR               the demo folder tree
// tramelo-demo --flat COUNT OUT_DIR  COUNT demo pattern files in one folder
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo_patterns.h"

int main(int argc, char** argv) {
  std::string error;
  std::size_t written = 0;
  std::string out;
  if (argc == 2) {
    out = argv[1];
    written = tramelo::demo::write_demo_tree(out, error).size();
  } else if (argc == 4 && std::string(argv[1]) == "--flat") {
    const int count = std::atoi(argv[2]);
    out = argv[3];
    written = tramelo::demo::write_flat_folder(out, count, error).size();
  } else {
    std::fprintf(stderr, "usage: tramelo-demo OUT_DIR | tramelo-demo --flat COUNT OUT_DIR\n");
    return 2;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "tramelo-demo: %s\n", error.c_str());
    return 1;
  }
  std::printf("%zu pattern files written under %s\n", written, out.c_str());
  return 0;
}
