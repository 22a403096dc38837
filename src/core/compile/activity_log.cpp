#include "core/compile/activity_log.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unordered_map>
#include <mutex>

#include "core/config/app_config.h"
#include "core/config/atomic_file.h"
#include "core/config/json_number.h"
#include "platform/c_runtime.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using platform::u8path;
using Json = nlohmann::ordered_json;

namespace {

std::mutex& append_mutex() {
  static std::mutex m;
  return m;
}

// Appends a whole line with one write, so lines of concurrent writers (and of
// other processes, through append mode) never interleave. A line cut short by
// a kill is ended first, so the new record stays a line of its own. Empty
// when written, else why not.
std::string append_line(const std::string& path, const std::string& line) {
  std::lock_guard lock(append_mutex());
  std::FILE* f = platform::open_file_for_append(u8path(path));
  if (!f) return write_error_text(std::error_code(errno, std::generic_category()));
  std::string text;
  if (std::fseek(f, -1, SEEK_END) == 0) {
    const int last = std::fgetc(f);
    if (last != EOF && last != '\n') text = "\n";
  }
  text += line;
  // A buffer larger than the line keeps it to one write.
  std::vector<char> buffer(text.size() + 64);
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  std::fseek(f, 0, SEEK_END);
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
  const int err = errno;
  const bool closed = std::fclose(f) == 0;
  if (written && closed) return {};
  return write_error_text(std::error_code(err ? err : EIO, std::generic_category()));
}

}  // namespace

double round1(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return std::strtod(buf, nullptr);
}

std::string local_date(double epoch_seconds) {
  const auto t = static_cast<std::time_t>(std::floor(epoch_seconds));
  const std::tm tm = platform::local_time(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

Json ActivityRecord::to_json() const {
  Json j;
  j["ts"] = ts;
  j["date"] = date;
  j["status"] = status;
  j["pds_name"] = pds_name;
  j["pds_path"] = pds_path;
  j["folder"] = folder;
  j["machine_type"] = machine_type;
  j["size"] = size;
  j["compile_seconds"] = compile_seconds;
  if (!run_id.empty()) {
    j["run_id"] = run_id;
    j["run_index"] = run_index;
  }
  return j;
}

Json DashboardStats::to_json() const {
  Json j;
  j["cards"] = Json{{"total_pds", total_pds},
                    {"success", success},
                    {"fail", fail},
                    {"success_rate", success_rate},
                    {"avg_seconds", avg_seconds},
                    {"total_files_size_mb", total_files_size_mb}};
  auto trend = Json::array();
  for (const auto& d : trend_30d)
    trend.push_back(Json{{"date", d.date}, {"success", d.success}, {"fail", d.fail}});
  j["trend_30d"] = std::move(trend);
  auto dist = Json::array();
  for (const auto& m : machine_distribution)
    dist.push_back(Json{{"type", m.type}, {"count", m.count}});
  j["machine_distribution"] = std::move(dist);
  auto top = Json::array();
  for (const auto& p : top_patterns)
    top.push_back(Json{{"name", p.name}, {"count", p.count}, {"last_use_date", p.last_use_date}});
  j["top_patterns"] = std::move(top);
  return j;
}

std::string activity_log_path() {
  return platform::path_u8(u8path(get_internal_dir()) / "compile_activity.jsonl");
}

ActivityRecord append_compile_activity(const std::string& pds_path, const std::string& status,
                                       const std::string& machine_type,
                                       const std::optional<std::string>& folder,
                                       double compile_seconds, const ActivityRunTag& tag,
                                       std::string* error) {
  ActivityRecord r;
  r.ts = platform::current().clock().wall_now();
  r.date = local_date(r.ts);
  r.status = status;
  const auto p = u8path(pds_path);
  r.pds_name = platform::path_u8(p.filename());
  // Stored as the system writes paths, whatever the caller passed in.
  r.pds_path = platform::native_separators(pds_path);
  r.folder = platform::native_separators(folder ? *folder : platform::path_u8(p.parent_path()));
  r.machine_type = machine_type;
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  r.size = ec ? 0 : static_cast<std::int64_t>(size);
  r.compile_seconds = compile_seconds;
  r.run_id = tag.run_id;
  r.run_index = tag.run_id.empty() ? -1 : tag.index;
  std::string why;
  try {
    fs::create_directories(u8path(get_internal_dir()), ec);
    why = append_line(activity_log_path(),
                      r.to_json().dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!why.empty()) {
    _slog("activity record not written: " + why);
    if (error) *error = why;
  }
  return r;
}

std::uint64_t activity_log_size() {
  std::error_code ec;
  const auto size = fs::file_size(u8path(activity_log_path()), ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::vector<ActivityRecord> read_run_activity(const std::string& run_id, std::uint64_t offset) {
  std::vector<ActivityRecord> out;
  if (run_id.empty()) return out;
  std::ifstream in(u8path(activity_log_path()), std::ios::binary);
  if (!in) return out;
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  // A log cut back by hand since: read it whole rather than miss a record.
  in.seekg(offset <= size ? static_cast<std::streamoff>(offset) : 0);
  for (std::string line; std::getline(in, line);) {
    if (line.find(run_id) == std::string::npos) continue;
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) continue;
    if (const auto id = j.find("run_id");
        id == j.end() || !id->is_string() || id->get<std::string>() != run_id)
      continue;
    // A field of the wrong kind or beyond range (a damaged line) takes its
    // default, as a missing one does.
    const auto text = [&](const char* key) {
      const auto it = j.find(key);
      return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const auto number = [&](const char* key) {
      const auto it = j.find(key);
      return it != j.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    ActivityRecord r;
    r.ts = number("ts");
    r.date = text("date");
    r.status = text("status");
    r.pds_name = text("pds_name");
    r.pds_path = text("pds_path");
    r.folder = text("folder");
    r.machine_type = text("machine_type");
    r.compile_seconds = number("compile_seconds");
    r.run_id = run_id;
    const auto index = j.find("run_index");
    r.run_index = index != j.end() ? whole_number<int>(*index).value_or(-1) : -1;
    out.push_back(std::move(r));
  }
  return out;
}

namespace {

// Beyond these a value can only come from a damaged or hand-edited line; such
// a line is skipped like one that does not parse, so one absurd value cannot
// turn the averages and sums into nonsense ("inf s", negative megabytes).
constexpr double MAX_COMPILE_SECONDS = 30.0 * 86400;
constexpr double MAX_FILE_SIZE = 1099511627776.0;  // 1 TiB

// What the statistics need of one kept line.
struct Kept {
  bool success = false;
  double seconds = 0;
  double size = 0;
  std::string date;
  std::string machine_type;
  std::string pds_name;
};

// A number field; anything but a number (missing, null, text) counts 0.
double number_field(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return 0;
  return it->get<double>();
}

std::string text_field(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The records written from `cutoff` up to `now` (by their time stamp), in file
// order. A record stamped after `now` (a clock set wrong at writing time) is
// in no period that ends today.
std::vector<Kept> records_between(double cutoff, double now) {
  std::vector<Kept> kept;
  std::ifstream in(u8path(activity_log_path()), std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    if (platform::trim(line).empty()) continue;
    auto rec = nlohmann::json::parse(line, nullptr, false);
    if (rec.is_discarded() || !rec.is_object()) continue;
    double ts = 0;
    if (auto it = rec.find("ts"); it != rec.end()) {
      if (!it->is_number()) continue;
      ts = it->get<double>();
    }
    if (!(ts >= cutoff && ts <= now)) continue;
    const double seconds = number_field(rec, "compile_seconds");
    const double size = number_field(rec, "size");
    if (!(seconds >= 0 && seconds <= MAX_COMPILE_SECONDS)) continue;  // NaN fails too
    if (!(size >= 0 && size <= MAX_FILE_SIZE)) continue;
    Kept k;
    k.success = text_field(rec, "status") == "success";
    k.seconds = seconds;
    k.size = size;
    k.date = text_field(rec, "date");
    k.machine_type = text_field(rec, "machine_type");
    k.pds_name = text_field(rec, "pds_name");
    kept.push_back(std::move(k));
  }
  return kept;
}

void count_totals(const std::vector<Kept>& kept, DashboardStats& s) {
  s.total_pds = static_cast<int>(kept.size());
  double success_seconds = 0;
  double size_sum = 0;
  for (const auto& r : kept) {
    size_sum += r.size;
    if (r.success) {
      ++s.success;
      success_seconds += r.seconds;
    }
  }
  s.fail = s.total_pds - s.success;
  s.success_rate = s.total_pds ? round1(static_cast<double>(s.success) / s.total_pds * 100) : 0.0;
  s.avg_seconds = s.success ? round1(success_seconds / s.success) : 0.0;
  s.total_files_size_mb = round1(size_sum / 1048576.0);
}

// Trend: the `days` local dates ending today, bucketed by the records' date text.
void count_trend(const std::vector<Kept>& kept, int days, double now, DashboardStats& s) {
  std::unordered_map<std::string, std::size_t> day_index;
  for (int i = days - 1; i >= 0; --i) {
    TrendDay d;
    d.date = local_date(now - i * 86400.0);
    // Around a daylight-saving change two steps may land on one date; keep one entry each.
    if (!day_index.emplace(d.date, s.trend_30d.size()).second) continue;
    s.trend_30d.push_back(std::move(d));
  }
  for (const auto& r : kept) {
    auto it = day_index.find(r.date);
    if (it == day_index.end()) continue;
    if (r.success) {
      ++s.trend_30d[it->second].success;
    } else {
      ++s.trend_30d[it->second].fail;
    }
  }
}

// Counts by key in first-met order: the map only points into the vector, whose
// order a stable sort then keeps among equal counts.
template <typename Entry>
Entry& entry_for(std::vector<Entry>& entries, std::unordered_map<std::string, std::size_t>& index,
                 const std::string& key, Entry fresh) {
  auto [it, inserted] = index.emplace(key, entries.size());
  if (inserted) entries.push_back(std::move(fresh));
  return entries[it->second];
}

template <typename Entry>
void keep_most_counted(std::vector<Entry>& entries, std::size_t n) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.count > b.count; });
  if (entries.size() > n) entries.resize(n);
}

void count_machines_and_patterns(const std::vector<Kept>& kept, DashboardStats& s) {
  std::unordered_map<std::string, std::size_t> machine_index;
  std::unordered_map<std::string, std::size_t> pattern_index;
  for (const auto& r : kept) {
    const std::string& type = r.machine_type.empty() ? std::string("未知") : r.machine_type;
    ++entry_for(s.machine_distribution, machine_index, type, MachineCount{type, 0}).count;

    const std::string& name = r.pds_name.empty() ? std::string("(unknown)") : r.pds_name;
    PatternUse& p = entry_for(s.top_patterns, pattern_index, name, PatternUse{name, 0, "0000-00-00"});
    ++p.count;
    if (!r.date.empty() && r.date > p.last_use_date) p.last_use_date = r.date;
  }
  keep_most_counted(s.machine_distribution, 6);
  keep_most_counted(s.top_patterns, 5);
}

}  // namespace

DashboardStats get_dashboard_stats(int days) {
  if (days < 1) days = 1;
  const double now = platform::current().clock().wall_now();
  const std::vector<Kept> kept = records_between(now - days * 86400.0, now);
  DashboardStats s;
  count_totals(kept, s);
  count_trend(kept, days, now, s);
  count_machines_and_patterns(kept, s);
  return s;
}

}  // namespace tramelo::core
