// Pattern-file fixtures: "Contents" streams and .pds files made the way the
// CAD frames them (see platform/sim/pds_file.h), plus preview pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/sim/pds_file.h"

namespace tramelo::test {

using platform::sim::Bytes;
using platform::sim::PdsContentsBuilder;
using platform::sim::PdsPattern;

// RGB pixels (top row first) of a w x h picture using exactly `colours`
// distinct colours (at most w * h), in vertical bands.
Bytes banded_rgb(int width, int height, int colours);

// A 24-bit BMP of banded_rgb.
Bytes banded_bmp(int width, int height, int colours);

// A typical pattern: every label the CAD writes, a MACHINE block, a type
// identifier after "START" and a small preview.
PdsPattern typical_pattern();

// Writes a pattern file holding `contents` as its "Contents" stream (parent
// folders created); fails the test when the file cannot be written.
std::string write_pds(const std::filesystem::path& path, const Bytes& contents);
std::string write_pds(const std::filesystem::path& path, const PdsPattern& pattern);

}  // namespace tramelo::test
