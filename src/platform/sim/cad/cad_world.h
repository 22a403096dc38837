// The simulated CAD "HxPDS.exe" as a whole: its program registered with the
// desktop's launcher, the scenario switches per pattern file, the settings
// it keeps between runs, and a record of what it did for tests to check.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/cad/scenario.h"
#include "platform/win_types.h"

namespace tramelo::platform::sim {
class SimPlatform;
class Desktop;
}  // namespace tramelo::platform::sim

namespace tramelo::platform::sim::cad {

class CadProgram;

// One compile the CAD ran (or refused), as it saw it.
struct CompileRecord {
  std::string file;  // the pattern's native path
  std::string machine;
  std::optional<int> width;
  std::optional<int> needle;
  bool as_cnt = false;
  std::string scheme;   // the scheme loaded in the sheet, empty for none
  std::string outcome;  // "compiled", "error", "crashed", "silent", "no-result", "endless", "hidden"
  double at = 0;        // clock time of the OK
};

struct SaveRecord {
  std::string file;
  bool written = false;
  std::string machine;
  std::optional<int> width;
  std::optional<int> needle;
};

class CadWorld {
 public:
  explicit CadWorld(SimPlatform& platform);
  ~CadWorld();
  CadWorld(const CadWorld&) = delete;
  CadWorld& operator=(const CadWorld&) = delete;

  void register_program(Desktop& desktop);

  // ---- scenarios ----
  // `path` as the CAD will be given it or as this process opens it.
  void set_scenario(const std::string& path, const Scenario& scenario);
  // Names as on the command line; false for an unknown name.
  bool set_scenario(const std::string& path, std::string_view names);
  void set_default_scenario(const Scenario& scenario);
  // Applies parsed command-line options to the files of a run, in order.
  void apply(const ScenarioArgs& args, const std::vector<std::string>& files);
  Scenario scenario_for(const std::string& path) const;
  void clear_scenarios();
  // Whether starting `exe_name` with `args` fails for the first file's
  // scenario (start-fails: the CAD needs elevation).
  bool start_refused(const std::string& exe_name, const std::vector<std::string>& args) const;

  // ---- settings the CAD keeps between runs ----
  bool compile_as_cnt() const;
  void set_compile_as_cnt(bool on);

  // ---- what happened ----
  std::vector<CompileRecord> compiles() const;
  std::vector<SaveRecord> saves() const;
  // How many CAD processes were started (forwarding starts included).
  int starts() const;
  // Whether a running CAD keeps `path` open as its loaded pattern. It opens
  // it denying writers and allowing readers, so the sim's file layer fails
  // anyone else's write to it with a sharing violation.
  bool holds_open(const std::string& path) const;
  // Whether a running CAD holds `path` exclusively for the moment (while it
  // writes it): then even readers fail with a sharing violation.
  bool denies_readers(const std::string& path) const;

  // ---- for the CAD's own code ----
  SimPlatform& platform() { return platform_; }
  std::string key_of(const std::string& path) const;  // normalised native path
  void note_compile(const CompileRecord& record);
  void note_save(const SaveRecord& record);
  void note_start();
  // The running instance that owns the desktop's CAD windows, if any.
  CadProgram* running_instance(CadProgram* except);
  void add_instance(CadProgram* program);
  // The pattern `pid` keeps open from now on (empty: none).
  void hold_open(Pid pid, const std::string& key);
  // Whether `pid` holds its open pattern exclusively.
  void hold_exclusively(Pid pid, bool exclusive);

 private:
  SimPlatform& platform_;
  ScenarioBook book_;
  bool compile_as_cnt_ = false;
  std::vector<CompileRecord> compiles_;
  std::vector<SaveRecord> saves_;
  std::vector<CadProgram*> instances_;
  int starts_ = 0;
  std::map<Pid, std::string> held_;  // by process, its loaded pattern's key
  std::set<Pid> exclusive_;          // of those, the ones denying readers too
};

}  // namespace tramelo::platform::sim::cad
