// Scenario switches of the simulated CAD: each one makes it misbehave in one
// way the compile engine must survive. A file's scenario is a set of
// switches ("ok" is the empty set); names may be combined with commas
// ("slow-start,error-box"). The names and what they do are listed in
// `scenario_names()` and in the README.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo::platform::sim::cad {

enum class Switch {
  SlowStart,
  NoStart,
  RestorePrompt,
  SheetNeverOpens,
  SheetOnlyHides,
  OkDisabled,
  SilentFail,
  ErrorBox,
  HiddenEndDialog,
  NoEndDialogFreshFiles,
  NoResult,
  UntitledProgress,
  EndlessProgress,
  Crash,
  SaveNotPersisted,
  SimButtonDisabled,
  GrowingTable,
  OpenFails,
  Hung,
  StartFails,
  Elevated,
  NeverLoads,
  LateControls,
  SlowExit,
  NoExit,
  Bits32,
  ExclusiveWrite,
};

struct Scenario {
  std::set<Switch> switches;
  bool has(Switch s) const { return switches.count(s) != 0; }
  bool ok() const { return switches.empty(); }
};

// Every scenario name with what it does, "ok" first.
const std::vector<std::pair<std::string, std::string>>& scenario_names();

// "ok", one name, or names joined by commas; nullopt for an unknown name.
std::optional<Scenario> parse_scenario(std::string_view names);
std::string scenario_text(const Scenario& scenario);

// Scenarios per pattern file, keyed by the file's path as this process opens
// it (Windows paths of the simulated drives and native paths both work).
class ScenarioBook {
 public:
  void set_default(const Scenario& scenario);
  void set_for_file(const std::string& native_path, const Scenario& scenario);
  Scenario for_file(const std::string& native_path) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  Scenario default_;
  std::map<std::string, Scenario> per_file_;
};

// The command line's scenario options, as the compile verb takes them:
// `--scenario NAME` for every file and `--scenario-for INDEX=NAME` for the
// file at INDEX (0-based, the row index) of the file list.
struct ScenarioArgs {
  std::optional<Scenario> all;
  std::map<std::size_t, Scenario> per_index;
};
// Parses the values given to both options; returns an error text, empty on
// success.
std::string parse_scenario_args(const std::vector<std::string>& scenario_values,
                                const std::vector<std::string>& scenario_for_values,
                                ScenarioArgs& out);

}  // namespace tramelo::platform::sim::cad
