// What the simulated CAD takes from a pattern's "Contents" stream: its
// machine settings, its yarn carriers and its knitting times, plus a digest
// that seeds the simulation's numbers, so each pattern has its own table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tramelo::platform::sim::cad {

// The machine type identifiers the CAD offers, in its list's order.
const std::vector<std::string>& machine_type_ids();

struct PatternFacts {
  std::optional<std::string> type;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> gauge;
  std::vector<int> carriers;  // distinct, in order of appearance
  std::vector<std::pair<std::string, std::string>> times;  // speed name, time text
  std::uint64_t digest = 0;
};

PatternFacts scan_pattern(const std::vector<std::uint8_t>& contents);

}  // namespace tramelo::platform::sim::cad
