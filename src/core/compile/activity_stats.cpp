// The dashboard's statistics, counted while the activity log is read: one
// pass, one line at a time, nothing kept per record.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <unordered_map>

#include "core/compile/activity_line.h"
#include "core/compile/activity_log.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace {

namespace fs = std::filesystem;

// Beyond these a value can only come from a damaged or hand-edited line; such
// a line is skipped like one that does not parse, so one absurd value cannot
// turn the averages and sums into nonsense ("inf s", negative megabytes).
constexpr double MAX_COMPILE_SECONDS = 30.0 * 86400;
constexpr double MAX_FILE_SIZE = 1099511627776.0;  // 1 TiB

constexpr std::size_t READ_CHUNK = 1 << 20;

// Distinct texts numbered in first-met order. A log of a million distinct
// pattern names is the case to fit: each text costs its bytes in a block
// plus 16 bytes of entry and about 8 of hash slots, with no allocation of
// its own.
class TextTable {
 public:
  // The number of `text`, added when new.
  std::uint32_t intern(std::string_view text) {
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(text));
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = static_cast<std::uint32_t>(entries_.size() + 1);
        entries_.push_back(store(text, hash));
        return static_cast<std::uint32_t>(entries_.size() - 1);
      }
      const Entry& e = entries_[slot - 1];
      if (e.hash == hash && this->text(slot - 1) == text) return slot - 1;
    }
  }
  std::string_view text(std::uint32_t i) const {
    const Entry& e = entries_[i];
    return {blocks_[e.block].get() + e.offset, e.length};
  }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint32_t block, offset, length, hash;
  };
  static constexpr std::size_t BLOCK = 1 << 20;

  Entry store(std::string_view text, std::uint32_t hash) {
    if (blocks_.empty() || used_ + text.size() > BLOCK) {
      // A text longer than a block gets a block of its own size.
      blocks_.push_back(std::make_unique<char[]>(std::max(BLOCK, text.size())));
      used_ = 0;
    }
    const auto block = static_cast<std::uint32_t>(blocks_.size() - 1);
    if (!text.empty()) std::memcpy(blocks_.back().get() + used_, text.data(), text.size());
    const Entry e{block, static_cast<std::uint32_t>(used_), static_cast<std::uint32_t>(text.size()), hash};
    used_ = text.size() > BLOCK ? BLOCK : used_ + text.size();
    return e;
  }

  void grow() {
    std::vector<std::uint32_t> bigger(slots_.empty() ? 64 : slots_.size() * 2, 0);
    const std::size_t mask = bigger.size() - 1;
    for (std::size_t n = 0; n < entries_.size(); ++n) {
      std::size_t i = entries_[n].hash & mask;
      while (bigger[i] != 0) i = (i + 1) & mask;
      bigger[i] = static_cast<std::uint32_t>(n + 1);
    }
    slots_.swap(bigger);
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // entry number + 1; 0 is free
};

// The `n` most counted of `counts` (by number), highest first; equal counts
// keep their first-met order.
std::vector<std::uint32_t> most_counted(const std::vector<int>& counts, std::size_t n) {
  std::vector<std::uint32_t> best;
  for (std::uint32_t i = 0; i < counts.size(); ++i) {
    if (best.size() == n && counts[i] <= counts[best.back()]) continue;
    auto at = best.end();
    while (at != best.begin() && counts[*(at - 1)] < counts[i]) --at;
    best.insert(at, i);
    if (best.size() > n) best.pop_back();
  }
  return best;
}

class StatsCounter {
 public:
  StatsCounter(int days, double now) : cutoff_(now - days * 86400.0), now_(now) {
    // The `days` local dates ending today, bucketed by the records' date text.
    for (int i = days - 1; i >= 0; --i) {
      TrendDay d;
      d.date = local_date(now - i * 86400.0);
      // Around a daylight-saving change two steps may land on one date; keep one entry each.
      if (!day_index_.emplace(d.date, stats_.trend_30d.size()).second) continue;
      stats_.trend_30d.push_back(std::move(d));
    }
    dates_.intern("0000-00-00");  // date 0: where "latest use" starts
    date_trend_.push_back(-1);
  }

  void line(std::string_view text) {
    if (!parse_activity_line(text, f_)) return;
    if (f_.has_ts && !f_.ts_is_number) return;
    const double ts = f_.has_ts ? f_.ts : 0;
    // A record stamped after now (a clock set wrong at writing time) is in
    // no period that ends today.
    if (!(ts >= cutoff_ && ts <= now_)) return;
    if (!(f_.compile_seconds >= 0 && f_.compile_seconds <= MAX_COMPILE_SECONDS)) return;  // NaN fails too
    if (!(f_.size >= 0 && f_.size <= MAX_FILE_SIZE)) return;

    const bool success = f_.status == "success";
    ++stats_.total_pds;
    size_sum_ += f_.size;
    if (success) {
      ++stats_.success;
      success_seconds_ += f_.compile_seconds;
    }

    std::uint32_t date = 0;
    if (!f_.date.empty()) {
      date = dates_.intern(f_.date);
      if (date == date_trend_.size()) {
        const auto it = day_index_.find(std::string(f_.date));
        date_trend_.push_back(it == day_index_.end() ? -1 : static_cast<int>(it->second));
      }
      if (const int day = date_trend_[date]; day >= 0) {
        TrendDay& d = stats_.trend_30d[static_cast<std::size_t>(day)];
        ++(success ? d.success : d.fail);
      }
    }

    const std::uint32_t type = machines_.intern(f_.machine_type.empty() ? std::string_view("未知") : f_.machine_type);
    if (type == machine_counts_.size()) machine_counts_.push_back(0);
    ++machine_counts_[type];

    const std::uint32_t name = names_.intern(f_.pds_name.empty() ? std::string_view("(unknown)") : f_.pds_name);
    if (name == name_counts_.size()) {
      name_counts_.push_back(0);
      name_last_date_.push_back(0);
    }
    ++name_counts_[name];
    std::uint32_t& last = name_last_date_[name];
    if (date != 0 && date != last && dates_.text(date) > dates_.text(last)) last = date;
  }

  DashboardStats finish() {
    DashboardStats& s = stats_;
    s.fail = s.total_pds - s.success;
    s.success_rate = s.total_pds ? round1(static_cast<double>(s.success) / s.total_pds * 100) : 0.0;
    s.avg_seconds = s.success ? round1(success_seconds_ / s.success) : 0.0;
    s.total_files_size_mb = round1(size_sum_ / 1048576.0);
    for (const std::uint32_t i : most_counted(machine_counts_, 6))
      s.machine_distribution.push_back({std::string(machines_.text(i)), machine_counts_[i]});
    for (const std::uint32_t i : most_counted(name_counts_, 5))
      s.top_patterns.push_back({std::string(names_.text(i)), name_counts_[i],
                                std::string(dates_.text(name_last_date_[i]))});
    return std::move(s);
  }

 private:
  double cutoff_, now_;
  ActivityLine f_;
  DashboardStats stats_;
  double size_sum_ = 0;
  double success_seconds_ = 0;
  std::unordered_map<std::string, std::size_t> day_index_;
  TextTable dates_;
  std::vector<int> date_trend_;  // per date number: its trend entry, or -1
  TextTable machines_;
  std::vector<int> machine_counts_;
  TextTable names_;
  std::vector<int> name_counts_;
  std::vector<std::uint32_t> name_last_date_;
};

}  // namespace

std::optional<DashboardStats> get_dashboard_stats(int days, const Progress& progress) {
  if (days < 1) days = 1;
  StatsCounter counter(days, platform::current().clock().wall_now());
  const fs::path path = platform::u8path(activity_log_path());
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::error_code ec;
    const auto total = fs::file_size(path, ec);
    std::vector<char> chunk(READ_CHUNK);
    std::string carry;      // the start of a line the chunk cut
    bool skipping = false;  // inside a line too long to be a record
    std::uint64_t done = 0;
    for (;;) {
      if (progress.cancelled()) return std::nullopt;
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      const auto n = static_cast<std::size_t>(in.gcount());
      if (n == 0) break;  // the end, or a read error: what was read counts
      done += n;
      const char* p = chunk.data();
      const char* const end = p + n;
      while (p < end) {
        const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const std::size_t len = static_cast<std::size_t>((nl ? nl : end) - p);
        if (!skipping) {
          if (carry.size() + len > MAX_ACTIVITY_LINE) {
            skipping = true;
            carry.clear();
          } else if (nl && carry.empty()) {
            counter.line(std::string_view(p, len));
          } else {
            carry.append(p, len);
            if (nl) counter.line(carry);
          }
        }
        if (!nl) break;
        if (!skipping) carry.clear();
        skipping = false;
        p = nl + 1;
      }
      if (total) progress.fraction(static_cast<double>(done) / static_cast<double>(total));
    }
    // A last line without its line feed (being written) counts if it parses.
    if (!skipping && !carry.empty()) counter.line(carry);
  }
  return counter.finish();
}

DashboardStats get_dashboard_stats(int days) { return *get_dashboard_stats(days, Progress::none()); }

}  // namespace tramelo::core
