#include "core/workbench/compile_journal.h"

#include <array>
#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/config/app_config.h"
#include "core/config/fs_util.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int JOURNAL_FORMAT = 1;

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

int CompileJournal::done_count() const {
  int n = 0;
  for (const auto& d : done) n += d ? 1 : 0;
  return n;
}

std::string compile_journal_path() {
  return platform::path_u8(platform::u8path(get_internal_dir()) / "compile_journal.json");
}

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
  const json j = json::parse(bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object() || j.value("format", 0) != JOURNAL_FORMAT ||
      !j.contains("files") || !j["files"].is_array())
    return fail("编译记录已损坏: " + path);
  try {
    CompileJournal out;
    out.folder = j.value("folder", std::string());
    out.files = j["files"].get<std::vector<std::string>>();
    out.options = CompileOptions::from_json(j.value("options", json::object()));
    out.machine_sheets = j.value("machine_sheets", false);
    out.yarn_workbooks = j.value("yarn_workbooks", false);
    out.restart_enabled = j.value("restart_enabled", false);
    out.restart_interval = j.value("restart_interval", 0);
    out.exclude_nozzles = j.value("exclude_nozzles", std::vector<int>{});
    out.backup_slot = j.value("backup_slot", std::string());
    out.done.resize(out.files.size());
    for (const auto& d : j.value("done", json::array())) {
      const auto index = d.value("index", -1);
      const auto outcome = outcome_of(d.value("outcome", std::string()));
      if (index < 0 || static_cast<std::size_t>(index) >= out.files.size() || !outcome) continue;
      FileReport r;
      r.outcome = *outcome;
      r.detail = d.value("detail", std::string());
      r.save_back = save_back_of(d.value("save_back", std::string()));
      out.done[static_cast<std::size_t>(index)] = std::move(r);
    }
    return out;
  } catch (const std::exception& e) {
    return fail("编译记录已损坏: " + std::string(e.what()));
  }
}

bool write_compile_journal(const CompileJournal& journal, std::string& error) {
  json done = json::array();
  for (std::size_t i = 0; i < journal.done.size(); ++i)
    if (const auto& d = journal.done[i])
      done.push_back({{"index", i},
                      {"outcome", file_outcome_name(d->outcome)},
                      {"detail", d->detail},
                      {"save_back", save_back_name(d->save_back)}});
  const json j{{"format", JOURNAL_FORMAT},
               {"folder", journal.folder},
               {"files", journal.files},
               {"options", json::parse(journal.options.to_json().dump())},
               {"machine_sheets", journal.machine_sheets},
               {"yarn_workbooks", journal.yarn_workbooks},
               {"restart_enabled", journal.restart_enabled},
               {"restart_interval", journal.restart_interval},
               {"exclude_nozzles", journal.exclude_nozzles},
               {"backup_slot", journal.backup_slot},
               {"done", std::move(done)}};
  std::error_code ec;
  fs::create_directories(platform::u8path(get_internal_dir()), ec);
  return atomic_write_file(compile_journal_path(), j.dump(1), error);
}

void clear_compile_journal() {
  std::error_code ec;
  fs::remove(platform::u8path(compile_journal_path()), ec);
}

}  // namespace tramelo::core
