/*
 * Appends compile outcomes to a log of JSON lines, finds the records of one run again, and turns
 * records and dashboard figures into JSON. An outcome is filled into a record, serialised and
 * written as one line under a process-wide lock. A run notes the log's size before it starts and
 * later passes it as the offset to search from. Failure to write is reported beside the record,
 * not in place of it.
 */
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

// A local static is built on first use, once even if several threads arrive together.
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
  // The seek fails on an empty file, which needs no line end before its first record.
  if (std::fseek(f, -1, SEEK_END) == 0) {
    const int last = std::fgetc(f);
    if (last != EOF && last != '\n') text = "\n";
  }
  text += line;
  // A buffer larger than the line keeps it to one write.
  std::vector<char> buffer(text.size() + 64);
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  // C requires a reposition between reading and writing on the same stream, and the last byte may
  // just have been read.
  std::fseek(f, 0, SEEK_END);
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
  // Saved before fclose can change it. If nothing set errno, EIO stands in, so a failure never
  // reads as success.
  const int err = errno;
  const bool closed = std::fclose(f) == 0;
  if (written && closed) return {};
  return write_error_text(std::error_code(err ? err : EIO, std::generic_category()));
}

}  // namespace

// Rounds by printing and reading back, which avoids the error of multiplying by 10: 0.35 is stored
// slightly below its written value and gives 0.3, and the exact tie 0.25 gives 0.2.
double round1(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return std::strtod(buf, nullptr);
}

std::string local_date(double epoch_seconds) {
  // floor rather than a plain cast, which would round times before 1970 towards zero: -0.5 belongs
  // to second -1, not 0.
  const auto t = static_cast<std::time_t>(std::floor(epoch_seconds));
  const std::tm tm = platform::local_time(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// ordered_json writes members in the order they are set here. The run members are left out
// together when there is no run, and read_run_activity relies on "run_id" to pick its lines.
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

// The lists start as explicit arrays, so an empty one is written as [] and not null.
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

// `error` is set only on failure and isn't cleared on success, so the caller should pass an empty
// string.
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
  // A pattern file that is gone or unreadable is still recorded, with size 0.
  r.size = ec ? 0 : static_cast<std::int64_t>(size);
  r.compile_seconds = compile_seconds;
  r.run_id = tag.run_id;
  // An index means nothing without its run, so it is dropped when the tag has no run_id.
  r.run_index = tag.run_id.empty() ? -1 : tag.index;
  std::string why;
  try {
    // The outcome in `ec` isn't examined: if the folder can't be made, opening the log fails next
    // and gives the reason. The `replace` handler below turns invalid UTF-8 in a file name into
    // U+FFFD, where the default would throw and lose the record.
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
  // A log that doesn't exist yet counts as 0, which makes a later search start at its beginning.
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::vector<ActivityRecord> read_run_activity(const std::string& run_id, std::uint64_t offset) {
  std::vector<ActivityRecord> out;
  // An empty id would pass the substring test below on every line.
  if (run_id.empty()) return out;
  // Binary mode keeps positions equal to byte counts, as file_size reported them.
  std::ifstream in(u8path(activity_log_path()), std::ios::binary);
  if (!in) return out;
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  // A log cut back by hand since: read it whole rather than miss a record.
  in.seekg(offset <= size ? static_cast<std::streamoff>(offset) : 0);
  for (std::string line; std::getline(in, line);) {
    // A cheap test that spares parsing lines of other runs. The id might also occur inside a path,
    // so the parsed "run_id" is compared exactly afterwards.
    if (line.find(run_id) == std::string::npos) continue;
    // With exceptions turned off, a damaged or half-written line comes back as discarded and is
    // passed over.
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
    // A missing, fractional or out-of-range index becomes -1, the value for no place in a run.
    r.run_index = index != j.end() ? whole_number<int>(*index).value_or(-1) : -1;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace tramelo::core
