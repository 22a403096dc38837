// compile, yarn: the compile engine and the yarn ratio reading against the
// simulated CAD in virtual time (installed first when missing), so a batch
// that would take the CAD hours runs in moments. Linux only: the simulation
// does not exist in Windows builds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/cli.h"
#include "core/compile/engine.h"
#include "core/compile/yarn_ratio.h"
#include "core/patterns/folders.h"
#include "core/workbench/batch.h"
#include "core/workbench/compile_undo.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/sim/cad/cad_world.h"
#include "platform/sim/cad/install.h"
#include "platform/sim/cad/scenario.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace tramelo::cli {
namespace {

namespace sim = platform::sim;

// Replaces the real-clock simulation by a virtual-clock one over the same
// simulation root, with the CAD installed.
sim::SimPlatform& virtual_sim() {
  auto* current = dynamic_cast<sim::SimPlatform*>(&platform::current());
  if (!current) throw std::runtime_error("needs the simulated backend");
  sim::SimOptions options;
  options.sim_root = current->sim_root();
  options.virtual_clock = true;
  // Waits run on virtual time; what the run stamps (outputs, activity
  // records) carries the real time, so a long batch is not dated hours ahead.
  options.real_wall_time = true;
  auto p = std::make_unique<sim::SimPlatform>(options);
  auto& ref = *p;
  platform::set_current(std::move(p));
  if (!sim::cad::cad_installed(ref) && sim::cad::install_cad(ref).empty())
    throw std::runtime_error("安装模拟恒强失败: " + ref.sim_root());
  return ref;
}

[[noreturn]] void kill_self() {
  std::fflush(stdout);
  platform::kill_current_process();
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

const char* stop_name(core::RunStop stop) {
  switch (stop) {
    case core::RunStop::cad_not_found: return "cad_not_found";
    case core::RunStop::cad_start_timeout: return "cad_start_timeout";
    case core::RunStop::cad_elevated: return "cad_elevated";
    case core::RunStop::cad_stuck: return "cad_stuck";
    case core::RunStop::unexpected: return "unexpected";
    default: return "none";
  }
}

int compile(const Args& args) {
  const auto o = parse_options(
      args, {"--scenario", "--scenario-for", "--restart", "--machine", "--width", "--needle", "--cop", "--folder"},
      {"--yarn", "--cnt", "--resume", "--sheets", "--yarn-sheets"});
  core::WorkbenchBatchOptions batch;
  batch.journal = true;
  if (o.has_flag("--resume")) {
    // The run a crash or a kill cut short, from its journal: only the files
    // without an outcome are compiled.
    if (!o.positional.empty()) throw UsageError{"--resume takes no files: they come from the journal"};
    std::string error;
    auto journal = core::read_compile_journal(&error);
    if (!journal) return fail(error.empty() ? "没有未完成的编译" : error);
    batch.resume = std::move(journal);
  } else {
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
    // A folder run: the workbench's run over every pattern of the folder
    // (in the one sorted order), with its backup when machine values change
    // and its workbooks when asked.
    if (const auto* folder = o.value("--folder")) {
      batch.folder = absolute(*folder);
      options.loaded_folder = batch.folder;
      if (o.positional.empty())
        for (const auto& f : core::find_pds_files(batch.folder)) batch.files.push_back(absolute(f));
    } else if (o.has_flag("--sheets") || o.has_flag("--yarn-sheets")) {
      throw UsageError{"--sheets and --yarn-sheets need --folder"};
    }
    batch.outputs.machine_sheets = o.has_flag("--sheets");
    batch.outputs.yarn_workbooks = o.has_flag("--yarn-sheets");
    batch.compile = std::move(options);
    for (const auto& f : o.positional) batch.files.push_back(absolute(f));
    if (batch.files.empty()) return fail("未找到PDS文件");
  }
  const std::vector<std::string>& files = batch.resume ? batch.resume->files : batch.files;
  sim::cad::ScenarioArgs scenarios;
  if (auto error = sim::cad::parse_scenario_args(o.all("--scenario"), o.all("--scenario-for"),
                                                 scenarios);
      !error.empty())
    throw UsageError{error};

  auto& p = virtual_sim();
  p.cad().apply(scenarios, files);
  const platform::Hwnd tool = p.app_window_handle(1, u"Tramelo Pro");
  const int kills_before = p.taskkill_runs();
  batch.protect_hwnd = tool;
  batch.on_file_status = [](int index, const std::string& text) {
    print_json(Json{{"row", index}, {"status", text}});
  };
  batch.progress.on_status = [](const std::string& text) { print_json(Json{{"status_line", text}}); };
  // Tests cut the run as a crash would: the process is killed by a signal
  // right after the given number of files (their outcomes are journalled),
  // or at a named moment of a file's turn ("compiled", "recorded", "saved",
  // "journal", "workbooks") given as POINT or POINT:INDEX.
  if (const auto kill_after = p.get_env("TRAMELO_TEST_KILL_AFTER_FILES"); kill_after && !kill_after->empty()) {
    const int limit = std::atoi(kill_after->c_str());
    batch.on_file_done = [limit, done = 0](int, const core::FileReport&) mutable {
      if (++done >= limit) kill_self();
    };
  }
  if (const auto kill_at = p.get_env("TRAMELO_TEST_KILL_AT"); kill_at && !kill_at->empty()) {
    const auto colon = kill_at->find(':');
    const std::string point = kill_at->substr(0, colon);
    const int at_index = colon == std::string::npos ? -1 : std::atoi(kill_at->c_str() + colon + 1);
    core::detail::set_run_point_hook([point, at_index](const char* here, int index) {
      if (point == here && (at_index < 0 || at_index == index)) kill_self();
    });
  }
  const core::WorkbenchBatchResult r = core::run_workbench_batch(batch);
  Json last{{"result", r.compile_result},
            {"kills", p.taskkill_runs() - kills_before},
            {"topmost_after", p.desktop().is_topmost(tool)},
            {"yarn_ratio_map", r.yarn_map ? yarn_map_json(*r.yarn_map) : Json::object()}};
  if (!r.error.empty()) last["error"] = r.error;
  if (r.report.stopped()) {
    // Why the engine stopped, typed, and whether what it never tried can go on.
    last["stop"] = stop_name(r.report.stop);
    last["stop_text"] = r.report.stop_text;
    last["resumable"] = r.resumable;
  }
  if (!r.journal_error.empty()) last["journal_error"] = r.journal_error;
  if (const int lost = core::record_errors(r.report); lost > 0) {
    Json files = Json::array();
    for (std::size_t i = 0; i < r.report.files.size(); ++i)
      if (!r.report.files[i].record_error.empty())
        files.push_back(Json{{"row", i}, {"error", r.report.files[i].record_error}});
    last["record_errors"] = std::move(files);
  }
  print_json(last);
  const bool failed = r.compile_result < 0 || !r.error.empty() || r.report.stopped() || !r.journal_error.empty() ||
                      core::record_errors(r.report) > 0;
  return failed ? EXIT_FAILED : EXIT_OK;
}

// The undo of the folder's last changing compile, as the workbench's
// "撤回修改" does it.
int compile_undo(const Args& args) {
  const auto o = parse_options(args, {}, {});
  if (o.positional.size() != 1) throw UsageError{"needs the pattern folder"};
  const std::string folder = absolute(o.positional.front());
  const auto backup = core::undoable_backup(folder);
  if (!backup) return fail("没有可撤回的备份");
  const auto out = core::undo_compile_changes(folder, *backup);
  Json j{{"ok", out.ok},
         {"restored", out.restored},
         {"outputs_removed", out.outputs_removed},
         {"outputs_restored", out.outputs_restored},
         {"edited", out.edited},
         {"interrupted", out.interrupted}};
  if (!out.ok) j["error"] = out.error;
  print_json(j);
  return out.ok ? EXIT_OK : EXIT_FAILED;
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
     "[--width N] [--needle N] [--cnt] [--cop NAME] [--folder DIR [--sheets] [--yarn-sheets]] FILE... | --resume",
     compile}};
const Register compile_undo_verb{{"compile-undo", "DIR", compile_undo}};
const Register yarn_verb{{"yarn", "[--scenario NAME] [--never-compile] FILE", yarn}};

}  // namespace
}  // namespace tramelo::cli
