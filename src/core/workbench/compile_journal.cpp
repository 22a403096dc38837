/*
 * Keeps the progress of one compile run as a single JSON object in the internal directory, so that
 * a run cut short can go on from it. Writing turns the whole struct into text and hands it to the
 * file helper; reading checks the format number first, then rebuilds the struct and refuses
 * damaged or newer content with a message. Per-file state sits in lists parallel to the file list
 * and is stored sparsely, each entry naming its file by index. Outcomes are stored as text through
 * one name table used in both directions.
 */
#include "core/workbench/compile_journal.h"

#include <array>
#include <cstdio>
#include <random>
#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/config/app_config.h"
#include "core/config/fs_util.h"
#include "core/config/json_number.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// 1: an earlier release (outcomes only); 2: started files, the run's id and
// pending workbooks. A larger number is a newer release's.
constexpr int JOURNAL_FORMAT = 2;

// These names are the stored form: renaming one makes journals already on disk unreadable, as the
// reader refuses an unknown outcome. The count must match the rows, since spare elements would
// hold null names that outcome_of compares with.
constexpr std::array<std::pair<FileOutcome, const char*>, 11> OUTCOME_NAMES{{
    {FileOutcome::not_reached, "not_reached"},
    {FileOutcome::compiled, "compiled"},
    {FileOutcome::missing, "missing"},
    {FileOutcome::start_failed, "start_failed"},
    {FileOutcome::sheet_failed, "sheet_failed"},
    {FileOutcome::settings_failed, "settings_failed"},
    {FileOutcome::trigger_failed, "trigger_failed"},
    {FileOutcome::not_started, "not_started"},
    {FileOutcome::error_box, "error_box"},
    {FileOutcome::timeout, "timeout"},
    {FileOutcome::no_result, "no_result"},
}};

// Empty for an unknown name rather than not_reached, so that the reader can refuse the journal.
std::optional<FileOutcome> outcome_of(const std::string& name) {
  for (const auto& [o, n] : OUTCOME_NAMES)
    if (name == n) return o;
  return std::nullopt;
}

const char* save_back_name(SaveBack s) {
  switch (s) {
    case SaveBack::confirmed: return "confirmed";
    case SaveBack::unconfirmed: return "unconfirmed";
    default: return "not_requested";
  }
}

// A whole number of the journal, `fallback` when absent; one that fits no T
// (a float such as 1e300, a text) is damage, thrown as the type errors of
// the other fields are.
template <typename T>
T whole_field(const json& j, const char* key, T fallback) {
  const auto it = j.find(key);
  if (it == j.end()) return fallback;
  if (const auto n = whole_number<T>(*it)) return *n;
  throw std::out_of_range(std::string(key) + " is no whole number");
}

// Absent or unknown text becomes not_requested; unlike an unknown outcome, it does not stop the
// read.
SaveBack save_back_of(const std::string& name) {
  if (name == "confirmed") return SaveBack::confirmed;
  if (name == "unconfirmed") return SaveBack::unconfirmed;
  return SaveBack::not_requested;
}

}  // namespace

const char* file_outcome_name(FileOutcome outcome) {
  for (const auto& [o, n] : OUTCOME_NAMES)
    if (o == outcome) return n;
  return "not_reached";
}

// Counts the files that hold a report, whatever its outcome: a timeout counts as much as a
// success.
int CompileJournal::done_count() const {
  int n = 0;
  for (const auto& d : done) n += d ? 1 : 0;
  return n;
}

std::string compile_journal_path() {
  return platform::path_u8(platform::u8path(get_internal_dir()) / "compile_journal.json");
}

// An empty result has two meanings: with no journal `*error` is left untouched, on a failure it
// gets the message. Pass an empty string to tell them apart, or null to ignore the reason.
std::optional<CompileJournal> read_compile_journal(std::string* error) {
  const std::string path = compile_journal_path();
  std::error_code ec;
  if (!fs::exists(platform::u8path(path), ec)) return std::nullopt;
  const auto fail = [&](const std::string& why) -> std::optional<CompileJournal> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::string bytes;
  if (!read_file(path, bytes)) return fail("无法读取编译记录: " + path);
  // Parsing with exceptions off yields a discarded value for bad text, needed because this runs
  // outside the try below.
  const json j = json::parse(bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("编译记录已损坏: " + path);
  const auto format = j.find("format");
  // Tested before the shape of the rest, so a format 3 journal without a `files` list is reported
  // as newer, not as damaged.
  if (format != j.end() && format->is_number_integer() && format->get<long long>() > JOURNAL_FORMAT)
    return fail(JOURNAL_FROM_NEWER_VERSION);
  if (format == j.end() || !format->is_number_integer() || format->get<long long>() < 1 || !j.contains("files") ||
      !j["files"].is_array())
    return fail("编译记录已损坏: " + path);
  // Fields may be absent and then take defaults, which lets format 1 load; a field of the wrong
  // type throws and ends in the catch as damage.
  try {
    CompileJournal out;
    out.run_id = j.value("run_id", std::string());
    out.activity_offset = whole_field(j, "activity_offset", std::uint64_t{0});
    out.folder = j.value("folder", std::string());
    out.files = j["files"].get<std::vector<std::string>>();
    out.options = CompileOptions::from_json(j.value("options", json::object()));
    out.machine_sheets = j.value("machine_sheets", false);
    out.yarn_workbooks = j.value("yarn_workbooks", false);
    out.restart_enabled = j.value("restart_enabled", false);
    out.restart_interval = whole_field(j, "restart_interval", 0);
    if (const auto nozzles = j.find("exclude_nozzles"); nozzles != j.end()) {
      if (!nozzles->is_array()) throw std::out_of_range("exclude_nozzles is no list");
      for (const auto& n : *nozzles) {
        const auto v = whole_number<int>(n);
        if (!v) throw std::out_of_range("exclude_nozzles holds no whole number");
        out.exclude_nozzles.push_back(*v);
      }
    }
    out.backup_slot = j.value("backup_slot", std::string());
    out.workbooks_pending = j.value("workbooks_pending", false);
    // Sized to `files` before any entry is placed, as index_of checks indexes against `files`
    // alone.
    out.done.resize(out.files.size());
    out.started.resize(out.files.size());
    out.recorded.resize(out.files.size());
    // With three files, index 3 or a missing index (read as -1) skips the entry, while an index
    // that is text throws and fails the whole read.
    const auto index_of = [&](const json& d) -> std::optional<std::size_t> {
      const auto index = whole_field(d, "index", -1);
      if (index < 0 || static_cast<std::size_t>(index) >= out.files.size()) return std::nullopt;
      return static_cast<std::size_t>(index);
    };
    for (const auto& d : j.value("done", json::array())) {
      const auto index = index_of(d);
      if (!index) continue;
      const auto outcome = outcome_of(d.value("outcome", std::string()));
      // An outcome this release does not know: a newer one wrote it, and
      // taking the file as not done would compile it twice.
      if (!outcome) return fail(JOURNAL_FROM_NEWER_VERSION);
      FileReport r;
      r.outcome = *outcome;
      r.detail = d.value("detail", std::string());
      r.save_back = save_back_of(d.value("save_back", std::string()));
      r.record_error = d.value("record_error", std::string());
      out.done[*index] = std::move(r);
    }
    for (const auto& d : j.value("started", json::array())) {
      const auto index = index_of(d);
      if (!index) continue;
      // An entry without a time still marks the file as started, at 0.0.
      out.started[*index] = d.value("at", 0.0);
      out.recorded[*index] = d.value("recorded", false);
    }
    return out;
  } catch (const std::exception& e) {
    return fail("编译记录已损坏: " + std::string(e.what()));
  }
}

bool write_compile_journal(const CompileJournal& journal, std::string& error) {
  json done = json::array();
  for (std::size_t i = 0; i < journal.done.size(); ++i)
    if (const auto& d = journal.done[i]) {
      // Only files with a report get an entry: reports for files 0 and 2 of three give two
      // entries, and file 1 reads back as not done.
      json e{{"index", i},
             {"outcome", file_outcome_name(d->outcome)},
             {"detail", d->detail},
             {"save_back", save_back_name(d->save_back)}};
      if (!d->record_error.empty()) e["record_error"] = d->record_error;
      done.push_back(std::move(e));
    }
  json started = json::array();
  // `recorded` may be shorter than `started`; a file beyond its end is written as not recorded.
  for (std::size_t i = 0; i < journal.started.size(); ++i)
    if (journal.started[i])
      started.push_back({{"index", i},
                         {"at", *journal.started[i]},
                         {"recorded", i < journal.recorded.size() && journal.recorded[i]}});
  const json j{{"format", JOURNAL_FORMAT},
               {"run_id", journal.run_id},
               {"activity_offset", journal.activity_offset},
               {"folder", journal.folder},
               {"files", journal.files},
               {"options", json::parse(journal.options.to_json().dump())},
               {"machine_sheets", journal.machine_sheets},
               {"yarn_workbooks", journal.yarn_workbooks},
               {"restart_enabled", journal.restart_enabled},
               {"restart_interval", journal.restart_interval},
               {"exclude_nozzles", journal.exclude_nozzles},
               {"backup_slot", journal.backup_slot},
               {"workbooks_pending", journal.workbooks_pending},
               {"started", std::move(started)},
               {"done", std::move(done)}};
  std::error_code ec;
  // The result is not checked here: without the directory the write below fails and fills `error`.
  fs::create_directories(platform::u8path(get_internal_dir()), ec);
  return atomic_write_file(compile_journal_path(), j.dump(1), error);
}

// An absent journal is no error, and a failed removal is not reported.
void clear_compile_journal() {
  std::error_code ec;
  fs::remove(platform::u8path(compile_journal_path()), ec);
}

// Tells only that the file is there; a damaged or newer journal counts too, and a failed check
// gives false.
bool compile_journal_exists() {
  std::error_code ec;
  return fs::exists(platform::u8path(compile_journal_path()), ec);
}

std::string new_compile_run_id() {
  std::random_device device;
  // Two draws fill the upper and lower halves of the 64-bit seed.
  std::mt19937_64 gen((static_cast<std::uint64_t>(device()) << 32) ^ device());
  const double now = platform::current().clock().wall_now();
  char buf[48];
  // Clock reading times 1000 in hex, a dash, then 16 random hex digits: a reading of 1000.5 starts
  // with "f4434-". At most 33 characters and the terminator, so the buffer holds it.
  std::snprintf(buf, sizeof buf, "%llx-%016llx", static_cast<unsigned long long>(now * 1000),
                static_cast<unsigned long long>(gen()));
  return buf;
}

}  // namespace tramelo::core
