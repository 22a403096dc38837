#include "core/compile/activity_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "core/config/app_config.h"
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
// other processes, through append mode) never interleave.
void append_line(const std::string& path, const std::string& line) {
  std::lock_guard lock(append_mutex());
  std::ofstream out;
  // A buffer larger than the line keeps it to one write when the stream closes.
  std::vector<char> buffer(line.size() + 64);
  out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  out.open(u8path(path), std::ios::binary | std::ios::app);
  if (!out) return;
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.close();
}

double json_number(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return 0;
  return it->get<double>();
}

std::string json_text(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

double round1(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return std::strtod(buf, nullptr);
}

std::string local_date(double epoch_seconds) {
  const auto t = static_cast<std::time_t>(std::floor(epoch_seconds));
  static std::mutex m;  // localtime's buffer is shared
  std::lock_guard lock(m);
  std::tm tm{};
  if (const std::tm* p = std::localtime(&t)) tm = *p;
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
                                       double compile_seconds) {
  ActivityRecord r;
  r.ts = platform::current().clock().wall_now();
  r.date = local_date(r.ts);
  r.status = status;
  const auto p = u8path(pds_path);
  r.pds_name = platform::path_u8(p.filename());
  r.pds_path = pds_path;
  r.folder = folder ? *folder : platform::path_u8(p.parent_path());
  r.machine_type = machine_type;
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  r.size = ec ? 0 : static_cast<std::int64_t>(size);
  r.compile_seconds = compile_seconds;
  try {
    fs::create_directories(u8path(get_internal_dir()), ec);
    append_line(activity_log_path(),
                r.to_json().dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
  } catch (...) {
    // An unwritable log loses the record, silently.
  }
  return r;
}

namespace {

// The records of the last `days` days (by their time stamp), in file order.
std::vector<Json> records_since(double cutoff) {
  std::vector<Json> kept;
  std::ifstream in(u8path(activity_log_path()), std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    if (platform::trim(line).empty()) continue;
    auto rec = Json::parse(line, nullptr, false);
    if (rec.is_discarded() || !rec.is_object()) continue;
    double ts = 0;
    if (auto it = rec.find("ts"); it != rec.end()) {
      if (!it->is_number()) continue;
      ts = it->get<double>();
    }
    if (ts >= cutoff) kept.push_back(std::move(rec));
  }
  return kept;
}

void count_totals(const std::vector<Json>& kept, DashboardStats& s) {
  s.total_pds = static_cast<int>(kept.size());
  double success_seconds = 0;
  double size_sum = 0;
  for (const auto& r : kept) {
    size_sum += json_number(r, "size");
    if (json_text(r, "status") == "success") {
      ++s.success;
      success_seconds += json_number(r, "compile_seconds");
    }
  }
  s.fail = s.total_pds - s.success;
  s.success_rate = s.total_pds ? round1(static_cast<double>(s.success) / s.total_pds * 100) : 0.0;
  s.avg_seconds = s.success ? round1(success_seconds / s.success) : 0.0;
  s.total_files_size_mb = round1(size_sum / 1048576.0);
}

// Trend: the `days` local dates ending today, bucketed by the records' date text.
void count_trend(const std::vector<Json>& kept, int days, double now, DashboardStats& s) {
  std::map<std::string, std::size_t> day_index;
  for (int i = days - 1; i >= 0; --i) {
    TrendDay d;
    d.date = local_date(now - i * 86400.0);
    // Around a daylight-saving change two steps may land on one date; keep one entry each.
    if (day_index.count(d.date)) continue;
    day_index[d.date] = s.trend_30d.size();
    s.trend_30d.push_back(std::move(d));
  }
  for (const auto& r : kept) {
    auto it = day_index.find(json_text(r, "date"));
    if (it == day_index.end()) continue;
    if (json_text(r, "status") == "success") {
      ++s.trend_30d[it->second].success;
    } else {
      ++s.trend_30d[it->second].fail;
    }
  }
}

// Counts in first-met order; a stable sort keeps that order among equal counts.
void count_machines_and_patterns(const std::vector<Json>& kept, DashboardStats& s) {
  for (const auto& r : kept) {
    std::string type = json_text(r, "machine_type");
    if (type.empty()) type = "未知";
    auto it = std::find_if(s.machine_distribution.begin(), s.machine_distribution.end(),
                           [&](const MachineCount& m) { return m.type == type; });
    if (it == s.machine_distribution.end()) {
      s.machine_distribution.push_back({type, 1});
    } else {
      ++it->count;
    }

    std::string name = json_text(r, "pds_name");
    if (name.empty()) name = "(unknown)";
    auto pit = std::find_if(s.top_patterns.begin(), s.top_patterns.end(),
                            [&](const PatternUse& p) { return p.name == name; });
    if (pit == s.top_patterns.end()) {
      s.top_patterns.push_back({name, 0, "0000-00-00"});
      pit = std::prev(s.top_patterns.end());
    }
    ++pit->count;
    const std::string date = json_text(r, "date");
    if (!date.empty() && date > pit->last_use_date) pit->last_use_date = date;
  }
  std::stable_sort(s.machine_distribution.begin(), s.machine_distribution.end(),
                   [](const MachineCount& a, const MachineCount& b) { return a.count > b.count; });
  if (s.machine_distribution.size() > 6) s.machine_distribution.resize(6);
  std::stable_sort(s.top_patterns.begin(), s.top_patterns.end(),
                   [](const PatternUse& a, const PatternUse& b) { return a.count > b.count; });
  if (s.top_patterns.size() > 5) s.top_patterns.resize(5);
}

}  // namespace

DashboardStats get_dashboard_stats(int days) {
  if (days < 1) days = 1;
  const double now = platform::current().clock().wall_now();
  const std::vector<Json> kept = records_since(now - days * 86400.0);
  DashboardStats s;
  count_totals(kept, s);
  count_trend(kept, days, now, s);
  count_machines_and_patterns(kept, s);
  return s;
}

}  // namespace tramelo::core
