// tramelo-demo OUT_DIR: writes a folder tree of demo pattern files.
#include <cstdio>

#include "demo_patterns.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tramelo-demo OUT_DIR\n");
    return 2;
  }
  std::string error;
  const auto files = tramelo::demo::write_demo_tree(argv[1], error);
  if (!error.empty()) {
    std::fprintf(stderr, "tramelo-demo: %s\n", error.c_str());
    return 1;
  }
  std::printf("%zu pattern files written under %s\n", files.size(), argv[1]);
  return 0;
}
