// Made-up but CAD-shaped pattern files for the demo folder, the benchmarks
// and the fuzzer's seeds. Deterministic: the same index gives the same file.
#pragma once

#include <string>
#include <vector>

#include "platform/sim/pds_file.h"

namespace tramelo::demo {

// The parameters and preview of demo pattern number `index`.
platform::sim::PdsPattern demo_pattern(int index);

// Writes the demo folder tree under `root` (created): style subfolders with
// pattern files and previews, some with the CAD's compile results beside
// them, and a ".pds_backup" folder. Returns the pattern files written.
std::vector<std::string> write_demo_tree(const std::string& root, std::string& error);

// Writes demo patterns 0 .. count-1 as "pattern_NNNN.pds" into one folder.
std::vector<std::string> write_flat_folder(const std::string& folder, int count, std::string& error);

}  // namespace tramelo::demo
