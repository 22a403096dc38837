/*
 * Translates between scenario names and sets of switches, and keeps the scenarios chosen for a
 * run. One table drives parsing, printing and the help list, so the three agree on the names.
 * Command-line values are parsed into ScenarioArgs first and reach a ScenarioBook only when
 * someone applies them. The book answers each lookup with the file's own scenario or else the
 * default, under its own mutex.
 */
#include "platform/sim/cad/scenario.h"

#include <charconv>

#include "platform/text.h"

namespace tramelo::platform::sim::cad {

namespace {
// One row per switch. The name must be lower-case and free of commas, because parse_scenario
// lowers its input and splits it at commas.
struct Named {
  const char* name;
  Switch sw;
  const char* what;
};

// The order of the rows is the order in which names are listed and printed. A switch without a row
// could not be parsed, and scenario_text would leave it out.
const Named NAMED[] = {
    {"slow-start", Switch::SlowStart,
     "the main window shows only after 12 s and the document after 13 s"},
    {"no-start", Switch::NoStart, "the splash windows stay and no main window ever shows"},
    {"restore-prompt", Switch::RestorePrompt,
     "a \"是否恢复\" prompt opens at start-up and holds the document back until it is answered"},
    {"sheet-never-opens", Switch::SheetNeverOpens, "command 42809 opens no compile sheet"},
    {"sheet-only-hides", Switch::SheetOnlyHides,
     "the sheet is never destroyed: OK, cancel and close only hide it, and OK compiles nothing"},
    {"ok-disabled", Switch::OkDisabled, "the sheet's OK button stays disabled and OK is ignored"},
    {"silent-fail", Switch::SilentFail, "OK closes the sheet and nothing else happens"},
    {"error-box", Switch::ErrorBox,
     "after 1 s of progress an error box \"错误\" opens; no output files"},
    {"hidden-end-dialog", Switch::HiddenEndDialog,
     "the end dialog \"编译信息\" is created hidden"},
    {"no-end-dialog-fresh-files", Switch::NoEndDialogFreshFiles,
     "the compile writes its output files but shows no end dialog"},
    {"no-result", Switch::NoResult,
     "progress shows and ends, but neither an end dialog nor output files follow"},
    {"untitled-progress", Switch::UntitledProgress,
     "the progress window is an untitled dialog with a progress bar"},
    {"endless-progress", Switch::EndlessProgress, "the progress window never ends"},
    {"crash", Switch::Crash, "the CAD's process ends 1 s into the compile"},
    {"save-not-persisted", Switch::SaveNotPersisted,
     "command 57603 asks and closes its box, but the pattern file is not written"},
    {"sim-button-disabled", Switch::SimButtonDisabled,
     "the \"纱线配比\" button of the simulation window never becomes enabled"},
    {"growing-table", Switch::GrowingTable,
     "the yarn table of \"纱线配比\" fills one row every 0.2 s for 5 s (25 carriers)"},
    {"open-fails", Switch::OpenFails,
     "the file cannot be opened: a \"提示\" box stays open and no document loads"},
    {"hung", Switch::Hung,
     "from the OK press on, the CAD's window thread stops answering: sends time out, "
     "posted messages pile up"},
    {"start-fails", Switch::StartFails,
     "starting the process fails with Windows error 740 (the executable needs elevation)"},
    {"elevated", Switch::Elevated,
     "the CAD runs at a higher integrity level: our posted and sent messages fail with "
     "access denied"},
    {"never-loads", Switch::NeverLoads,
     "the process starts and shows its main window, but that process never loads a document"},
    {"late-controls", Switch::LateControls,
     "the compile sheet's controls are created 0.5 s after its window appears"},
    {"slow-exit", Switch::SlowExit,
     "the process started for this file lingers 3 s after it is killed: no windows, but "
     "still listed, and a CAD started meanwhile hands its file to it"},
    {"no-exit", Switch::NoExit,
     "the process started for this file never exits once killed (stuck in its rundown)"},
    {"32-bit", Switch::Bits32,
     "the process started for this file is a 32-bit program: its memory lies below 4 GiB "
     "and its list views read the 32-bit item record"},
    {"exclusive-write", Switch::ExclusiveWrite,
     "when a compile ends (it notes the compile in the pattern) and when it saves, the CAD "
     "holds the pattern file exclusively for 2 s: reading it fails with a sharing violation"},
};
}  // namespace

const std::vector<std::pair<std::string, std::string>>& scenario_names() {
  static const auto names = [] {
    std::vector<std::pair<std::string, std::string>> v;
    // "ok" is added by hand since it stands for the empty set and has no switch of its own.
    v.emplace_back("ok", "the CAD behaves: loads, compiles, saves and simulates");
    for (const auto& n : NAMED) v.emplace_back(n.name, n.what);
    return v;
  }();
  return names;
}

// For "Slow-Start, crash" the first comma is at 10, so the first part is "Slow-Start" and the next
// search starts at 11. The rest is trimmed to "crash", and the result holds SlowStart and Crash.
std::optional<Scenario> parse_scenario(std::string_view names) {
  Scenario out;
  std::size_t pos = 0;
  // The test is <= so that an empty part at the very end is still checked: "crash," leaves pos at
  // 6, the size, and the empty name is rejected. Empty input fails the same way.
  while (pos <= names.size()) {
    const auto comma = names.find(',', pos);
    const auto part = trim(names.substr(pos, comma == std::string_view::npos ? std::string_view::npos
                                                                            : comma - pos));
    const auto name = ascii_lower(part);
    // "ok" adds nothing and removes nothing, so "ok,crash" means the same as "crash".
    if (name != "ok") {
      bool known = false;
      for (const auto& n : NAMED) {
        if (name == n.name) {
          out.switches.insert(n.sw);
          known = true;
        }
      }
      // One unknown name rejects the whole list; no partial set is returned.
      if (!known) return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

// Names come out in table order, not as typed: the set parsed from "crash,slow-start" prints as
// "slow-start,crash". The text parses back to the same set.
std::string scenario_text(const Scenario& scenario) {
  std::string out;
  for (const auto& n : NAMED) {
    if (!scenario.has(n.sw)) continue;
    if (!out.empty()) out += ",";
    out += n.name;
  }
  return out.empty() ? "ok" : out;
}

void ScenarioBook::set_default(const Scenario& scenario) {
  std::lock_guard lock(mutex_);
  default_ = scenario;
}

void ScenarioBook::set_for_file(const std::string& native_path, const Scenario& scenario) {
  std::lock_guard lock(mutex_);
  // Replaces the file's earlier scenario and does not merge with it. An empty set stored here
  // still overrides the default, so one file can behave while the others do not. Keys are compared
  // exactly, so callers must spell a path the same way here and in for_file.
  per_file_[native_path] = scenario;
}

Scenario ScenarioBook::for_file(const std::string& native_path) const {
  std::lock_guard lock(mutex_);
  auto it = per_file_.find(native_path);
  // The fallback is made at lookup, so a new default also reaches files asked about before. The
  // result is a copy and stays valid after the lock is released.
  return it == per_file_.end() ? default_ : it->second;
}

void ScenarioBook::clear() {
  std::lock_guard lock(mutex_);
  default_ = {};
  per_file_.clear();
}

// Stops at the first bad value. `out` may by then hold what was parsed before it, so it is
// complete only when the returned text is empty.
std::string parse_scenario_args(const std::vector<std::string>& scenario_values,
                                const std::vector<std::string>& scenario_for_values,
                                ScenarioArgs& out) {
  for (const auto& v : scenario_values) {
    auto s = parse_scenario(v);
    if (!s) return "unknown scenario '" + v + "'";
    // When the option is repeated, the last value wins.
    out.all = *s;
  }
  for (const auto& v : scenario_for_values) {
    const auto eq = v.find('=');
    std::size_t index = 0;
    const auto* first = v.data();
    // Without an equals sign the range is empty, so from_chars fails and the check below reports
    // it.
    const auto* last = v.data() + (eq == std::string::npos ? 0 : eq);
    const auto [end, ec] = std::from_chars(first, last, index);
    // "2=crash" passes with index 2. "2x=crash" fails because parsing ends before the equals sign,
    // and "-1=crash" because an unsigned index takes no minus. An index too large for size_t sets
    // ec.
    if (eq == std::string::npos || eq == 0 || ec != std::errc() || end != last)
      return "--scenario-for takes INDEX=NAME, not '" + v + "'";
    auto s = parse_scenario(v.substr(eq + 1));
    if (!s) return "unknown scenario '" + v.substr(eq + 1) + "'";
    // The index is not checked against the file list here; CadWorld::apply skips those beyond its
    // end.
    out.per_index[index] = *s;
  }
  return {};
}

}  // namespace tramelo::platform::sim::cad
