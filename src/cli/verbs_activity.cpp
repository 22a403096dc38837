// activity-stats
#include <string>

#include "cli/cli.h"
#include "core/compile/activity_log.h"

namespace tramelo::cli {
namespace {

// Prints the dashboard statistics for a span of days as JSON: 30 days without --days, else the
// whole number given, with 1 passed as its lower bound.
Register activity_stats_verb{{"activity-stats", "[--days N]", [](const Args& args) {
  const auto o = parse_options(args, {"--days"}, {});
  if (!o.positional.empty()) throw UsageError{"takes no positional arguments"};
  int days = 30;
  if (const auto* d = o.value("--days")) days = whole_number_arg(*d, "--days", 1);
  print_json(core::get_dashboard_stats(days).to_json());
  return EXIT_OK;
}}};

}  // namespace
}  // namespace tramelo::cli
