// The compile activity log: one JSON line per compile outcome, appended by the
// compile engine, read back and summarised by the dashboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/progress.h"

namespace tramelo::core {

struct ActivityRecord {
  double ts = 0;             // seconds since the epoch, with fractions
  std::string date;          // local date "YYYY-MM-DD"
  std::string status;        // "success", "error" or "timeout"
  std::string pds_name;
  std::string pds_path;
  std::string folder;
  std::string machine_type;
  std::int64_t size = 0;
  double compile_seconds = 0;
  // The compile run that wrote it and the file's place in that run, so a run
  // going on after a kill can tell a file it already recorded. Empty and -1
  // for records written outside a journalled run (and by older releases).
  std::string run_id;
  int run_index = -1;

  nlohmann::ordered_json to_json() const;
};

struct TrendDay {
  std::string date;
  int success = 0;
  int fail = 0;
};

struct MachineCount {
  std::string type;
  int count = 0;
};

struct PatternUse {
  std::string name;
  int count = 0;
  std::string last_use_date;
};

struct DashboardStats {
  int total_pds = 0;
  int success = 0;
  int fail = 0;
  double success_rate = 0;
  double avg_seconds = 0;
  double total_files_size_mb = 0;
  std::vector<TrendDay> trend_30d;  // one per day of the period, oldest first
  std::vector<MachineCount> machine_distribution;  // at most 6
  std::vector<PatternUse> top_patterns;            // at most 5

  nlohmann::ordered_json to_json() const;
};

// {app dir}/_internal/compile_activity.jsonl
std::string activity_log_path();

// Which run a record belongs to, and where a failed write says why.
struct ActivityRunTag {
  std::string run_id;
  int index = -1;
};

// Appends one record for a compile outcome and returns it. `folder` absent:
// the pattern file's folder. A record that cannot be written (a full disk)
// is returned all the same; `error`, when given, then says why.
ActivityRecord append_compile_activity(const std::string& pds_path, const std::string& status,
                                       const std::string& machine_type = "",
                                       const std::optional<std::string>& folder = std::nullopt,
                                       double compile_seconds = 0, const ActivityRunTag& tag = {},
                                       std::string* error = nullptr);

// The log's size now: a run notes it at its start, so finding its own
// records later reads only what was written since.
std::uint64_t activity_log_size();

// The records of one run written at or after `offset` (a size noted by
// activity_log_size), in file order. Lines that do not parse are skipped.
std::vector<ActivityRecord> read_run_activity(const std::string& run_id, std::uint64_t offset);

// The statistics of the last `days` days. The log is counted as it is read,
// in one pass: memory grows with the distinct pattern names, machine types
// and dates in it, never with the number of records, and a line longer than
// MAX_ACTIVITY_LINE is skipped without being held.
DashboardStats get_dashboard_stats(int days = 30);
// The same, reporting how far the reading is (`fraction`, by bytes) and
// stopping once `progress.cancelled()` says so: nullopt then.
std::optional<DashboardStats> get_dashboard_stats(int days, const Progress& progress);

inline constexpr std::size_t MAX_ACTIVITY_LINE = 1 << 20;

// Rounds to one decimal on the exact binary value, ties to even.
double round1(double value);
// Local calendar date of an epoch time, "YYYY-MM-DD".
std::string local_date(double epoch_seconds);

}  // namespace tramelo::core
