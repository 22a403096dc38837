// compile, yarn: the compile engine and the yarn ratio reading against the
// simulated CAD in virtual time (installed first when missing), so a batch
// that would take the CAD hours runs in moments. Linux only: the simulation
// does not exist in Windows builds.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/cli.h"
#include "core/compile/engine.h"
#include "core/compile/yarn_ratio.h"
#include "platform/platform.h"
#include "platform/sim/cad/cad_world.h"
#include "platform/sim/cad/install.h"
#include "platform/sim/cad/scenario.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace tramelo::cli {
namespace {

namespace sim = platform::sim;

double real_wall_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Replaces the real-clock simulation by a virtual-clock one over the same
// simulation root, with the CAD installed.
sim::SimPlatform& virtual_sim() {
  auto* current = dynamic_cast<sim::SimPlatform*>(&platform::current());
  if (!current) throw std::runtime_error("needs the simulated backend");
  sim::SimOptions options;
  options.sim_root = current->sim_root();
  options.virtual_clock = true;
  // Virtual time starts now, so what the run records (activity dates) lands
  // among the user's real history; waits still take no wall time.
  options.virtual_wall_origin = real_wall_now();
  auto p = std::make_unique<sim::SimPlatform>(options);
  auto& ref = *p;
  platform::set_current(std::move(p));
  if (!sim::cad::cad_installed(ref) && sim::cad::install_cad(ref).empty())
    throw std::runtime_error("安装模拟恒强失败: " + ref.sim_root());
  return ref;
}

int whole_number(const Options& o, const std::string& name) {
  return whole_number_arg(*o.value(name), name);
}

std::string absolute(const std::string& path) {
  std::error_code ec;
  const auto abs = std::filesystem::absolute(platform::u8path(path), ec);
  return ec ? path : platform::path_u8(abs.lexically_normal());
}

Json yarn_map_json(const core::YarnRatioMap& map) {
  Json out = Json::object();
  for (const auto& [path, outcome] : map) out[path] = core::yarn_outcome_to_json(outcome);
  return out;
}

int compile(const Args& args) {
  const auto o = parse_options(
      args, {"--scenario", "--scenario-for", "--restart", "--machine", "--width", "--needle", "--cop"},
      {"--yarn", "--cnt"});
  std::vector<std::string> files;
  for (const auto& f : o.positional) files.push_back(absolute(f));

  core::CompileOptions options;
  if (o.value("--restart")) {
    options.restart_enabled = true;
    options.restart_interval = whole_number(o, "--restart");
  }
  options.gen_yarn_ratio = o.has_flag("--yarn");
  options.compile_as_cnt = o.has_flag("--cnt");
  if (const auto* m = o.value("--machine")) options.mod_machine = *m;
  if (o.value("--width")) options.mod_width = whole_number(o, "--width");
  if (o.value("--needle")) options.mod_needle = whole_number(o, "--needle");
  if (const auto* c = o.value("--cop")) {
    options.import_cop = true;
    options.cop_file = *c;
  }
  sim::cad::ScenarioArgs scenarios;
  if (auto error = sim::cad::parse_scenario_args(o.all("--scenario"), o.all("--scenario-for"),
                                                 scenarios);
      !error.empty())
    throw UsageError{error};

  auto& p = virtual_sim();
  p.cad().apply(scenarios, files);
  const platform::Hwnd tool = p.app_window_handle(1, u"Tramelo Pro");
  const int kills_before = p.taskkill_runs();
  const int result = core::compile_pds_files(
      files, options,
      [](int index, const std::string& text) { print_json(Json{{"row", index}, {"status", text}}); },
      [](const std::string& text) { print_json(Json{{"status_line", text}}); }, tool);
  Json last{{"result", result},
            {"kills", p.taskkill_runs() - kills_before},
            {"topmost_after", p.desktop().is_topmost(tool)},
            {"yarn_ratio_map", options.yarn_ratio_map ? yarn_map_json(*options.yarn_ratio_map)
                                                      : Json::object()}};
  print_json(last);
  return result < 0 ? EXIT_FAILED : EXIT_OK;
}

int yarn(const Args& args) {
  const auto o = parse_options(args, {"--scenario"}, {"--never-compile"});
  if (o.positional.size() != 1) throw UsageError{"needs one pattern file"};
  const std::string file = absolute(o.positional.front());
  auto& p = virtual_sim();
  if (const auto* s = o.value("--scenario"); s && !p.cad().set_scenario(file, *s))
    throw UsageError{"unknown scenario '" + *s + "'"};
  const bool never = o.has_flag("--never-compile");
  const auto outcome = core::get_yarn_ratio(file, {}, !never, 300, never);
  print_json(core::yarn_outcome_to_json(outcome));
  return outcome.ratio ? EXIT_OK : EXIT_FAILED;
}

const Register compile_verb{
    {"compile",
     "[--scenario NAME] [--scenario-for INDEX=NAME] [--restart N] [--yarn] [--machine TYPE] "
     "[--width N] [--needle N] [--cnt] [--cop NAME] FILE...",
     compile}};
const Register yarn_verb{{"yarn", "[--scenario NAME] [--never-compile] FILE", yarn}};

}  // namespace
}  // namespace tramelo::cli
