// tramelo-demo OUT_DIR               the demo folder tree
// tramelo-demo --flat COUNT OUT_DIR  COUNT demo pattern files in one folder
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo_patterns.h"

namespace {

constexpr const char* USAGE = "usage: tramelo-demo OUT_DIR | tramelo-demo --flat COUNT OUT_DIR\n";

// An option where a folder is expected ("--help", a mistyped "--flat") is
// never taken for the folder's name.
bool looks_like_option(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::size_t written = 0;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("%s", USAGE);
      return 0;
    }
  }
  if (argc == 2 && looks_like_option(argv[1])) {
    std::fprintf(stderr, "tramelo-demo: unknown option %s\n%s", argv[1], USAGE);
    return 2;
  }
  if (argc == 2) {
    out = argv[1];
    written = tramelo::demo::write_demo_tree(out, error).size();
  } else if (argc == 4 && std::string(argv[1]) == "--flat" && !looks_like_option(argv[3])) {
    const int count = std::atoi(argv[2]);
    out = argv[3];
    written = tramelo::demo::write_flat_folder(out, count, error).size();
  } else {
    std::fprintf(stderr, "%s", USAGE);
    return 2;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "tramelo-demo: %s\n", error.c_str());
    return 1;
  }
  std::printf("%zu pattern files written under %s\n", written, out.c_str());
  return 0;
}
