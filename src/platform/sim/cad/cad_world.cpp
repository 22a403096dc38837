/*
 * Holds what the simulated CAD's processes share: scenarios by file, one setting, the records that
 * tests read, and which process has which pattern open. Paths become keys through key_of, so two
 * spellings of one file meet in the same entry. Programs made by the registered factory get a
 * reference to this object and report back through the note and hold calls. The records and the
 * setting are guarded by the desktop's mutex, the scenarios by the book's own.
 */
#include "platform/sim/cad/cad_world.h"

#include <algorithm>
#include <cstdio>

#include "platform/sim/cad/cad_program.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace tramelo::platform::sim::cad {

CadWorld::CadWorld(SimPlatform& platform) : platform_(platform) {}
CadWorld::~CadWorld() = default;

void CadWorld::register_program(Desktop& desktop) {
  // The factory keeps `this`, so the world must outlive any launch the desktop makes.
  desktop.register_program("HxPDS.exe", [this] { return std::make_unique<CadProgram>(*this); });
}

std::string CadWorld::key_of(const std::string& path) const {
  // Empty stays empty, because hold_open reads an empty key as "no pattern".
  if (path.empty()) return {};
  return path_u8(platform_.native_path(path).lexically_normal());
}

void CadWorld::set_scenario(const std::string& path, const Scenario& scenario) {
  book_.set_for_file(key_of(path), scenario);
}

bool CadWorld::set_scenario(const std::string& path, std::string_view names) {
  const auto s = parse_scenario(names);
  if (!s) return false;
  set_scenario(path, *s);
  return true;
}

// A process has one entry, so a new key replaces the old one. The key must come from key_of, since
// lookups compare it with key_of's result.
void CadWorld::hold_open(Pid pid, const std::string& key) {
  if (key.empty()) held_.erase(pid);
  else held_[pid] = key;
}

// The mark belongs to the process, not to a file: it has an effect only while held_ also has an
// entry for that pid.
void CadWorld::hold_exclusively(Pid pid, bool exclusive) {
  std::lock_guard lock(platform_.desktop().mutex());
  if (exclusive) exclusive_.insert(pid);
  else exclusive_.erase(pid);
}

bool CadWorld::denies_readers(const std::string& path) const {
  std::lock_guard lock(platform_.desktop().mutex());
  const std::string key = key_of(path);
  for (Pid pid : exclusive_) {
    const auto it = held_.find(pid);
    // Entries can outlast their process, so only a live one counts.
    if (it != held_.end() && it->second == key && platform_.desktop().process_alive(pid))
      return true;
  }
  return false;
}

bool CadWorld::holds_open(const std::string& path) const {
  const std::string key = key_of(path);
  for (const auto& [pid, held] : held_)
    if (held == key && platform_.desktop().process_alive(pid)) return true;
  return false;
}

void CadWorld::set_default_scenario(const Scenario& scenario) { book_.set_default(scenario); }

void CadWorld::apply(const ScenarioArgs& args, const std::vector<std::string>& files) {
  if (args.all) set_default_scenario(*args.all);
  // With two files, index 2 is skipped. If a file is listed twice, the higher index wins, as the
  // map runs in ascending order.
  for (const auto& [index, scenario] : args.per_index)
    if (index < files.size()) set_scenario(files[index], scenario);
}

Scenario CadWorld::scenario_for(const std::string& path) const {
  return book_.for_file(key_of(path));
}

void CadWorld::clear_scenarios() { book_.clear(); }

bool CadWorld::start_refused(const std::string& exe_name,
                             const std::vector<std::string>& args) const {
  if (ascii_lower(exe_name) != "hxpds.exe") return false;
  // The first argument is taken as the pattern. With no arguments the empty key is looked up,
  // which falls back to the default scenario unless that key was set.
  return scenario_for(args.empty() ? std::string() : args.front()).has(Switch::StartFails);
}

bool CadWorld::compile_as_cnt() const {
  std::lock_guard lock(platform_.desktop().mutex());
  return compile_as_cnt_;
}

void CadWorld::set_compile_as_cnt(bool on) {
  std::lock_guard lock(platform_.desktop().mutex());
  compile_as_cnt_ = on;
}

std::vector<CompileRecord> CadWorld::compiles() const {
  std::lock_guard lock(platform_.desktop().mutex());
  return compiles_;
}

std::vector<SaveRecord> CadWorld::saves() const {
  std::lock_guard lock(platform_.desktop().mutex());
  return saves_;
}

int CadWorld::starts() const {
  std::lock_guard lock(platform_.desktop().mutex());
  return starts_;
}

void CadWorld::note_compile(const CompileRecord& record) {
  std::lock_guard lock(platform_.desktop().mutex());
  compiles_.push_back(record);
  // Also on disk, one line per compile: a run killed half-way and the run
  // that goes on from it are two processes, and a test counts over both.
  if (std::FILE* f = std::fopen((platform_.sim_root() + "/cad_compiles.log").c_str(), "ab")) {
    const std::string line = record.outcome + "\t" + record.file + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

void CadWorld::note_save(const SaveRecord& record) {
  std::lock_guard lock(platform_.desktop().mutex());
  saves_.push_back(record);
}

void CadWorld::note_start() {
  std::lock_guard lock(platform_.desktop().mutex());
  ++starts_;
}

CadProgram* CadWorld::running_instance(CadProgram* except) {
  std::lock_guard lock(platform_.desktop().mutex());
  for (const auto& [pid, exe] : platform_.desktop().processes()) {
    auto* p = dynamic_cast<CadProgram*>(platform_.desktop().program(pid));
    // The stored pointers are only compared, never followed: the candidate itself comes from the
    // desktop's process list. A null `except` rules nobody out.
    if (p && p != except &&
        std::find(instances_.begin(), instances_.end(), p) != instances_.end())
      return p;
  }
  return nullptr;
}

void CadWorld::add_instance(CadProgram* program) {
  std::lock_guard lock(platform_.desktop().mutex());
  instances_.push_back(program);
}

}  // namespace tramelo::platform::sim::cad
