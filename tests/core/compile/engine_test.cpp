// The batch compile engine against the simulated CAD, in virtual time: one
// table of runs, each with per-file CAD scenarios and options, checked for
// what a user who walked away would find afterwards: the rows, the status
// lines, the activity log, the yarn ratio map, how often the CAD was killed,
// and the tool's window no longer on top with the snap setting restored.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/compile/activity_log.h"
#include "core/compile/engine.h"
#include "core/patterns/pds_reader.h"
#include "core/cad/window_log.h"
#include "platform/sim/cad/cad_world.h"
#include "platform/sim/cad/install.h"
#include "platform/text.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"

namespace tramelo::core {
namespace {

using platform::sim::cad::CadWorld;

// What a run left behind.
struct Outcome {
  // Number of files compiled, or -1 when an unexpected exception ended the run. A failed save-back
  // or yarn ratio does not lower it.
  int result = 0;
  // Keyed by the file's position in the list. A row that was never written has no entry, which is
  // how the tests tell a file the run did not reach.
  std::map<int, std::vector<std::string>> rows;  // every text each row showed, in order
  std::vector<std::string> status;
  std::vector<ActivityRecord> activity;
  std::optional<YarnRatioMap> yarn;
  int kills = 0;
  // Both flags start at the opposite of what a finished run must show, so an outcome that was
  // never filled in fails the checks.
  bool topmost_after = true;
  bool snap_after = false;
  CompileRunReport report;  // the typed stop reason and per-file outcomes
};

// Owns one simulated desktop and drives one run on it: write the patterns, adjust the CAD or the
// files, then call run(). Kills are counted from the start of run(), but the activity log is read
// from its first line, so use a new object for each run.
class EngineRun {
 public:
  // Passing false leaves the CAD out of the simulation, for the case where no executable is found.
  // The window handle obtained here is the one the engine keeps on top during the run and must
  // release afterwards.
  explicit EngineRun(bool install = true) {
    if (install) platform::sim::cad::install_cad(env.platform());
    protect = env.platform().app_window_handle(1, u"Tramelo Pro");
  }

  CadWorld& cad() { return env.platform().cad(); }

  // Pattern files a.pds, b.pds, ... in one folder, each with its scenario.
  std::vector<std::string> patterns(const std::vector<std::string>& scenarios) {
    // Names follow the position in the list, so scenario 0 is a.pds and scenario 2 is c.pds. Lists
    // must stay within 26 entries, or the letters run past z.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < scenarios.size(); ++i)
      names.push_back(std::string(1, static_cast<char>('a' + i)) + ".pds");
    return named_patterns(names, scenarios);
  }
  std::vector<std::string> named_patterns(const std::vector<std::string>& names,
                                          const std::vector<std::string>& scenarios) {
    std::vector<std::string> files;
    // Scenarios are looked up by the index of the name, so both lists need the same length.
    for (std::size_t i = 0; i < names.size(); ++i) {
      files.push_back(test::write_pds(folder() / platform::u8path(names[i]),
                                      test::typical_pattern()));
      // A scenario name the simulation refuses is reported here by name. Otherwise a typing error
      // in the table would show up only as a puzzling result later.
      EXPECT_TRUE(cad().set_scenario(files.back(), scenarios[i])) << scenarios[i];
    }
    return files;
  }
  std::filesystem::path folder() const { return env.root() / "patterns"; }

  // The options are taken by non-const reference because the engine leaves the yarn ratio map in
  // them; it is copied into the outcome once the run is over. The optional extra_row lets a test
  // look at the desktop, or throw, in the middle of a run.
  Outcome run(const std::vector<std::string>& files, CompileOptions& options,
              const FileStatusFn& extra_row = {}) {
    Outcome out;
    const int kills_before = env.platform().taskkill_runs();
    Progress progress;
    progress.on_status = [&](const std::string& text) { out.status.push_back(text); };
    out.result = compile_pds_files(
        files, options,
        [&](int index, const std::string& text) {
          // The text is stored before extra_row is called, so the history keeps the row even when
          // the callback throws.
          out.rows[index].push_back(text);
          if (extra_row) extra_row(index, text);
        },
        progress, protect, &out.report);
    out.kills = env.platform().taskkill_runs() - kills_before;
    out.topmost_after = env.platform().desktop().is_topmost(protect);
    out.snap_after = env.platform().snap_setting();
    out.yarn = options.yarn_ratio_map;
    // When no log was written the stream does not open, the loop body never runs and the activity
    // list stays empty. Otherwise each line is one JSON object, and a line that does not parse
    // throws and fails the test.
    std::ifstream log(platform::u8path(activity_log_path()));
    for (std::string line; std::getline(log, line);) {
      const auto j = nlohmann::json::parse(line);
      ActivityRecord r;
      r.status = j["status"];
      r.pds_name = j["pds_name"];
      r.folder = j["folder"];
      r.machine_type = j["machine_type"];
      r.compile_seconds = j["compile_seconds"];
      out.activity.push_back(r);
    }
    return out;
  }

  test::SimEnv env;
  platform::Hwnd protect = 0;
};

// Whether `expected` occurs in `lines` in this order (other lines between).
::testing::AssertionResult in_order(const std::vector<std::string>& lines,
                                    const std::vector<std::string>& expected) {
  // Index of the next expected line. One pass is enough: for expected A, B the lines A, X, B bring
  // it to 2 and succeed, while B, A stop at 1 and report B as missing. A line expected twice has
  // to occur twice. An empty expectation succeeds whatever the lines are.
  std::size_t at = 0;
  for (const auto& line : lines)
    if (at < expected.size() && line == expected[at]) ++at;
  if (at == expected.size()) return ::testing::AssertionSuccess();
  std::string all;
  for (const auto& l : lines) all += "\n  " + l;
  return ::testing::AssertionFailure() << "missing \"" << expected[at] << "\" in:" << all;
}

// One row of the table, filled by position, so a new field belongs at the end with a default, as
// setup has, or every row must change. The shared checks run first, and extra adds what they
// cannot express.
struct Case {
  const char* name;
  std::vector<std::string> scenarios;  // one per file
  // Called without a null check, so a row that changes nothing passes no_options. The extra and
  // setup functions may be null.
  std::function<void(CompileOptions&)> options;
  int result;
  // Only the rows listed here are compared. An empty string also demands that the file has no
  // text, which proves that a stopped run left it alone.
  std::vector<std::string> final_rows;  // last text per file; "" for a row never touched
  std::vector<std::string> status;      // lines expected in this order
  // Compared as a whole, unlike the status lines. Failures that leave no record therefore show as
  // gaps: silent-fail followed by ok gives just one "success" for two files.
  std::vector<std::string> activity;    // statuses of the records, in order
  // Per file when yarn ratio is on: "ok", an error text, or "-" for no entry.
  std::vector<std::string> yarn;
  // A plain run has 2, one at the start and one at the end. Restarts and a CAD that has to be
  // ended for the next file add to that.
  int kills;
  std::function<void(EngineRun&, const Outcome&, const std::vector<std::string>&)> extra;
  // Runs after the pattern files and scenarios are in place and before the engine starts, so it
  // can rewrite or delete files or start a CAD beforehand.
  std::function<void(EngineRun&, const std::vector<std::string>&)> setup = nullptr;
};

void no_options(CompileOptions&) {}

// Each name becomes a test name with everything but letters and digits turned into underscores, so
// two names must differ in more than punctuation.
const Case CASES[] = {
    {"success with and without a confirmed end dialog",
     {"ok", "hidden-end-dialog", "no-end-dialog-fresh-files", "untitled-progress"},
     no_options, 4,
     {"已编译", "已编译", "已编译", "已编译"},
     {"正在后台自动编译（恒强可被遮挡，无需值守）...", "正在编译: a.pds (1/4)",
      "自动编译中: 1/4...", "正在编译: b.pds (2/4)", "自动编译中: 2/4...",
      "自动编译中: 3/4...", "自动编译中: 4/4..."},
     {"success", "success", "success", "success"}, {}, 2, nullptr},
    {"silent failure after 12 s",
     {"silent-fail", "ok"}, no_options, 1,
     {"编译未启动", "已编译"},
     {"编译未启动（确定后无响应），跳过: a.pds (1/2)", "自动编译中: 1/2..."},
     {"success"}, {}, 2, nullptr},
    {"error box, with the yarn ratio asked for",
     {"error-box", "ok"}, [](CompileOptions& o) { o.gen_yarn_ratio = true; }, 1,
     {"编译错误", "已配比"},
     {"编译错误: a.pds (1/2)，继续下一个...", "纱线配比模拟: b.pds (2/2)"},
     {"error", "success"}, {"编译错误，未生成 HCD", "ok"}, 2, nullptr},
    {"idle limit 60 s: a sheet that only hides",
     {"sheet-only-hides"}, [](CompileOptions& o) { o.gen_yarn_ratio = true; }, 0,
     {"编译超时"}, {"编译超时: a.pds (1/1)"}, {"timeout"}, {"编译超时"}, 2,
     [](EngineRun&, const Outcome& out, const std::vector<std::string>&) {
       // The lower bound shows that the file was not given up early, the upper one that the idle
       // limit ended it and not the 900-second one.
       EXPECT_GE(out.activity.at(0).compile_seconds, 60.0);
       EXPECT_LT(out.activity.at(0).compile_seconds, 70.0);
     }},
    {"hard limit 900 s: endless progress, the hung CAD is ended for the next file",
     {"endless-progress", "ok"}, no_options, 1,
     {"编译超时", "已编译"}, {"编译超时: a.pds (1/2)", "自动编译中: 1/2..."},
     {"timeout", "success"}, {}, 3,
     [](EngineRun&, const Outcome& out, const std::vector<std::string>&) {
       // Progress that never stops keeps the idle limit from applying, so only the hard limit can
       // end this file. The third kill in this row is the one that clears the hung CAD before
       // b.pds.
       EXPECT_GE(out.activity.at(0).compile_seconds, 900.0);
       EXPECT_LT(out.activity.at(0).compile_seconds, 910.0);
     }},
    {"no result: progress without end dialog or files",
     {"no-result"}, [](CompileOptions& o) { o.gen_yarn_ratio = true; }, 0,
     {"编译信息未出现"}, {"编译信息未出现: a.pds (1/1)"}, {}, {"编译信息未出现"}, 2, nullptr},
    {"OK stays disabled",
     {"ok-disabled", "ok"}, [](CompileOptions& o) { o.gen_yarn_ratio = true; }, 1,
     {"触发失败", "已配比"}, {"确定按钮无响应，跳过: a.pds", "自动编译中: 1/2..."},
     {"success"}, {"-", "ok"}, 2, nullptr},
    {"sheet never opens",
     {"sheet-never-opens", "ok"}, no_options, 1,
     {"编译失败", "已编译"}, {"编译窗口打开超时 (1/2)", "自动编译中: 1/2..."},
     {"success"}, {}, 2, nullptr},
    {"first start times out: the run stops, the CAD is ended",
     {"no-start", "ok"}, no_options, 0,
     {"编译失败", ""}, {"正在编译: a.pds (1/2)", "恒强软件启动超时"}, {}, {}, 2,
     [](EngineRun&, const Outcome&, const std::vector<std::string>&) {
       // The failed wait left a picture of the desktop for whoever reads it later.
       EXPECT_TRUE(std::filesystem::exists(platform::u8path(window_log_path())));
     }},
    {"slow first start still compiles",
     {"slow-start"}, no_options, 1, {"已编译"}, {"自动编译中: 1/1..."}, {"success"}, {}, 2,
     nullptr},
    {"a restore prompt at start-up is answered",
     {"restore-prompt", "ok"}, no_options, 2, {"已编译", "已编译"}, {"自动编译中: 2/2..."},
     {"success", "success"}, {}, 2, nullptr},
    {"crash beside old outputs stamped ahead of our clock is no success",
     {"crash"}, no_options, 0, {"编译信息未出现"}, {"编译信息未出现: a.pds (1/1)"}, {}, {}, 2,
     nullptr,
     [](EngineRun& r, const std::vector<std::string>&) {
       namespace fs = std::filesystem;
       // These outputs exist before the engine starts and carry a time 400 days ahead. Judged by
       // time alone they would look fresh and turn the crash into a success, so the engine has to
       // compare them with their state before OK.
       for (const char* name : {"a.CNT", "a.PAT"}) {
         const fs::path f = r.env.root() / "patterns" / name;
         test::write_text(f, "from another machine");
         fs::last_write_time(f, fs::file_time_type::clock::now() + std::chrono::hours(24 * 400));
       }
     }},
    {"crash mid-compile, the next file starts a fresh CAD",
     {"crash", "ok"}, no_options, 1,
     {"编译信息未出现", "已编译"}, {"编译信息未出现: a.pds (1/2)", "自动编译中: 1/2..."},
     {"success"}, {}, 2, nullptr},
    {"save-back confirmed",
     {"ok"},
     [](CompileOptions& o) {
       o.mod_machine = "H3-2";
       o.mod_width = 52;
       o.mod_needle = 14;
     },
     1, {"保存修改"},
     {"编译前设置 机型→H3-2、宽度→52、针/寸→14 (1/1)", "保存机型参数回PDS: a.pds (1/1)",
      "机型参数已保存: a.pds"},
     {"success"}, {}, 2,
     [](EngineRun&, const Outcome& out, const std::vector<std::string>& files) {
       // Read back from the file on disk, so the row text and the status line are not simply taken
       // at their word.
       const MachineInfo info = get_pds_machine_info(files[0]);
       EXPECT_EQ(info.type, "H3-2");
       EXPECT_EQ(info.width, 52u);
       EXPECT_EQ(info.needle, 14u);
       EXPECT_EQ(out.activity.at(0).machine_type, "H3-2");
     }},
    {"save-back lands wherever the pattern keeps its type field",
     {"ok", "ok", "ok", "ok", "ok"},
     [](CompileOptions& o) {
       o.mod_machine = "H3-2";
       o.mod_width = 52;
       o.mod_needle = 14;
     },
     5, {"保存修改", "保存修改", "保存修改", "保存修改", "保存修改"},
     {"机型参数已保存: a.pds", "机型参数已保存: b.pds", "机型参数已保存: c.pds",
      "机型参数已保存: d.pds", "机型参数已保存: e.pds"},
     {"success", "success", "success", "success", "success"}, {}, 2,
     [](EngineRun&, const Outcome& out, const std::vector<std::string>& files) {
       // The in-order check skips lines it does not expect, so a warning among the confirmations
       // would go unnoticed without this search.
       for (const auto& line : out.status)
         EXPECT_EQ(line.find("保存未确认"), std::string::npos) << line;
       for (const auto& f : files)
         EXPECT_EQ(get_pds_machine_info(f), (MachineInfo{"H3-2", 52u, 14u})) << f;
     },
     [](EngineRun&, const std::vector<std::string>& files) {
       // Layouts the reader accepts, none with the identifier's field right
       // after "START".
       using Layout = std::function<void(test::PdsContentsBuilder&)>;
       // Static, so that the layout lambdas can use it without capturing it.
       static const test::Bytes ZEROS(4, 0);
       const Layout layouts[] = {
           // other fields between "START" and the identifier
           [](auto& b) {
             b.field("START").field("CFG:1").field("LAYER 2").field("H2-2").raw(ZEROS);
           },
           // an odd offset, and spaces around the identifier in its field
           [](auto& b) { b.raw({0x07}).field("START").field("  H2 ").raw(ZEROS); },
           // no "START": an unframed identifier ending its line
           [](auto& b) { b.raw_utf16("机型 ").raw_utf16("H2-2\r\n"); },
           // a type far past "START", found where it ends its text
           [](auto& b) { b.field("START").raw(test::Bytes(600, 0x20)).field("H4-1").raw(ZEROS); },
           // neither a machine block nor a type: the CAD writes both
           [](auto&) {},
       };
       // Labels and preview come from the usual pattern, so the files differ from it only in
       // where, or whether, the machine data is found.
       const auto pattern = test::typical_pattern();
       for (std::size_t i = 0; i < files.size(); ++i) {
         test::PdsContentsBuilder b;
         // The free-text type label would be found before the unframed one.
         for (const auto& [label, value] : pattern.labels)
           if (label != "机器类型") b.label(label, value);
         // The first four files get a machine block. The fifth, whose layout adds nothing either,
         // goes without, so the save-back has to create both.
         if (i + 1 < files.size()) b.machine(52, 12, 2);
         layouts[i](b);
         b.preview(pattern.preview);
         // Overwrites the file that patterns() wrote under the same path, so the path given to the
         // engine and to its scenario stays valid.
         test::write_pds(platform::u8path(files[i]), b.bytes());
       }
     }},
    {"save-back never confirmed",
     {"save-not-persisted"}, [](CompileOptions& o) { o.mod_width = 60; }, 1, {"保存未确认"},
     {"保存机型参数回PDS: a.pds (1/1)", "警告: a.pds 机型参数保存未确认（编译已完成，HCD已生成）"},
     {"success"}, {}, 2,
     [](EngineRun&, const Outcome& out, const std::vector<std::string>&) {
       ASSERT_EQ(out.report.files.size(), 1u);
       // The compile itself succeeded, so the outcome stays "compiled" and the missing
       // confirmation is counted separately. It does not stop the run.
       EXPECT_EQ(out.report.files[0].outcome, FileOutcome::compiled);
       EXPECT_EQ(out.report.save_unconfirmed(), 1);
       EXPECT_FALSE(out.report.stopped());
     }},
    {"inline yarn ratio: a growing table is read once it stands still",
     {"growing-table"}, [](CompileOptions& o) { o.gen_yarn_ratio = true; }, 1, {"已配比"},
     {"纱线配比模拟: a.pds (1/1)", "读取配比数据…"}, {"success"}, {"ok"}, 2,
     [](EngineRun&, const Outcome& out, const std::vector<std::string>& files) {
       // The map can be dereferenced here because the shared checks return early when the yarn
       // ratio was asked for and no map was left.
       const auto& ratio = out.yarn->at(files[0]).ratio;
       ASSERT_TRUE(ratio);
       // A read made while the table was still growing would return fewer than the 25 items.
       EXPECT_EQ(ratio->items.size(), 25u);
     }},
    {"inline yarn ratio fails: the run goes on",
     {"sim-button-disabled", "ok"},
     [](CompileOptions& o) {
       // The timeout of 3 seconds reappears in the expected error text, so the two have to be
       // changed together. The result is still 2, since a failed ratio does not undo the compile.
       o.gen_yarn_ratio = true;
       o.yarn_timeout = 3;
     },
     2, {"配比失败", "已配比"},
     {"纱线配比失败: a.pds —— 3 秒内未打开\"纱线配比\"对话框（模拟失败？），继续..."},
     {"success", "success"},
     {"3 秒内未打开\"纱线配比\"对话框（模拟失败？）", "ok"}, 2,
     nullptr},
    {"restart interval 0 behaves as 5",
     {"ok", "ok", "ok", "ok", "ok", "ok"},
     [](CompileOptions& o) {
       // Six files are the fewest that show a period of 5: the restart falls after the fifth and
       // there is still one to compile. That makes three kills, at the start, after the fifth file
       // and at the end.
       o.restart_enabled = true;
       o.restart_interval = 0;
     },
     6, {"已编译", "已编译", "已编译", "已编译", "已编译", "已编译"},
     {"自动编译中: 5/6...", "已编译 5 个，正在重启恒强...", "自动编译中: 6/6..."},
     {"success", "success", "success", "success", "success", "success"}, {}, 3, nullptr},
    {"restart period 4 with failures in between",
     {"error-box", "ok", "ok", "ok", "ok", "no-result", "silent-fail", "ok"},
     [](CompileOptions& o) {
       // The restart line counts compiled files, not files tried. The error on a.pds restarts at
       // 0, b to e bring the count to 4 and a second restart, and the failure of f.pds restarts
       // again with the count still at 4. The silent failure of g.pds adds no kill.
       o.restart_enabled = true;
       o.restart_interval = 4;
     },
     5, {"编译错误", "已编译", "已编译", "已编译", "已编译", "编译信息未出现", "编译未启动", "已编译"},
     {"已编译 0 个，正在重启恒强...", "自动编译中: 4/8...", "已编译 4 个，正在重启恒强...",
      "编译信息未出现: f.pds (6/8)", "已编译 4 个，正在重启恒强..."},
     {"error", "success", "success", "success", "success", "success"}, {},
     // start, after the error (0), after the 4th success, after no-result (4), end
     5, nullptr},
    {"a one-file run never restarts",
     {"ok"},
     [](CompileOptions& o) {
       // With a period of 1 a restart would be due right after this file, but nothing is left to
       // compile, so the kills stay at 2.
       o.restart_enabled = true;
       o.restart_interval = 1;
     },
     1, {"已编译"}, {"自动编译中: 1/1..."}, {"success"}, {}, 2, nullptr},
    {"an empty list kills the CAD at start and end",
     {}, no_options, 0, {}, {"正在后台自动编译（恒强可被遮挡，无需值守）..."}, {}, {}, 2, nullptr},
    {"CNT box left ticked is unticked before OK",
     {"ok"}, no_options, 1, {"已编译"}, {"自动编译中: 1/1..."}, {"success"}, {}, 2,
     [](EngineRun& r, const Outcome&, const std::vector<std::string>&) {
       const auto compiles = r.cad().compiles();
       ASSERT_EQ(compiles.size(), 1u);
       // The test body ticks the box in the simulated CAD before the run, choosing this row by the
       // start of its name.
       EXPECT_FALSE(compiles[0].as_cnt);
     }},
    {"a scheme found nowhere loads the first of the sorted list",
     {"ok"},
     [](CompileOptions& o) {
       o.import_cop = true;
       o.cop_file = "nowhere.cop";
     },
     1, {"已编译"}, {"导入编译方案: nowhere.cop (1/1)"}, {"success"}, {}, 2,
     [](EngineRun& r, const Outcome&, const std::vector<std::string>&) {
       const auto compiles = r.cad().compiles();
       ASSERT_EQ(compiles.size(), 1u);
       EXPECT_EQ(compiles[0].scheme, "Custom.COP");
     }},
    // Faults a pattern maker's overnight batch met.
    {"a file the CAD cannot open leaves its box; the next file still compiles",
     {"open-fails", "ok"}, no_options, 1,
     {"编译失败", "已编译"}, {"编译窗口打开超时 (1/2)", "自动编译中: 1/2..."},
     // start, the unconfirmed load's CAD ended, end
     {"success"}, {}, 3, nullptr},
    {"a CAD that never loads after a restart fails only that file",
     {"ok", "never-loads", "ok"},
     [](CompileOptions& o) {
       // The period of 1 forces a restart after a.pds, so b.pds meets a newly started CAD. The
       // kills are the start, that restart, the failed load and the end.
       o.restart_enabled = true;
       o.restart_interval = 1;
     },
     2, {"已编译", "编译失败", "已编译"},
     {"已编译 1 个，正在重启恒强...", "编译窗口打开超时 (2/3)", "自动编译中: 2/3..."},
     {"success", "success"}, {}, 4, nullptr},
    {"a CAD that hangs mid-compile is ended and the batch goes on",
     {"ok", "hung", "ok"}, no_options, 2,
     {"已编译", "编译超时", "已编译"},
     {"编译超时: b.pds (2/3)", "恒强无响应，已强制结束: b.pds (2/3)", "自动编译中: 2/3..."},
     {"success", "timeout", "success"}, {}, 3,
     [](EngineRun&, const Outcome& out, const std::vector<std::string>&) {
       // Given up once it stayed hung, not after the idle limit.
       EXPECT_LT(out.activity.at(1).compile_seconds, 20.0);
     }},
    {"a CAD that needs elevation fails its file at once",
     {"start-fails", "ok"}, no_options, 1,
     {"启动失败", "已编译"},
     {"无法启动恒强：需要以管理员身份运行（Windows 错误 740），跳过: a.pds (1/2)",
      "自动编译中: 1/2..."},
     {"success"}, {}, 2,
     [](EngineRun&, const Outcome& out, const std::vector<std::string>&) {
       // The typed outcome keeps a CAD that could not be started apart from one that started and
       // failed. The detail must still hold the Windows error number, since that tells the user
       // what to change.
       EXPECT_EQ(out.report.files.at(0).outcome, FileOutcome::start_failed);
       EXPECT_NE(out.report.files.at(0).detail.find("Windows 错误 740"), std::string::npos);
       EXPECT_EQ(out.report.files.at(1).outcome, FileOutcome::compiled);
     }},
    {"a CAD running elevated stops the run with the reason",
     {"elevated", "ok"}, no_options, 0,
     {"编译失败", ""},
     {"恒强正以管理员身份运行，而本程序没有：恒强不接受本程序的指令。请以相同权限运行两者后重试"},
     {}, {}, 2,
     [](EngineRun& r, const Outcome& out, const std::vector<std::string>&) {
       EXPECT_TRUE(r.cad().compiles().empty());
       EXPECT_EQ(out.report.stop, RunStop::cad_elevated);
       EXPECT_EQ(out.report.stop_text, out.status.back());
       // Both files count as not reached, even though the first row shows a failure text: the
       // fault lies with the CAD, so neither file is blamed.
       EXPECT_EQ(out.report.count(FileOutcome::not_reached), 2);
     }},
    {"sheet controls that come late are waited for",
     {"late-controls"}, [](CompileOptions& o) { o.mod_width = 52; }, 1, {"保存修改"},
     {"机型参数已保存: a.pds"}, {"success"}, {}, 2, nullptr},
    {"a CAD slow to exit after a restart does not take the next file",
     {"slow-exit", "ok"},
     [](CompileOptions& o) {
       o.restart_enabled = true;
       o.restart_interval = 1;
     },
     2, {"已编译", "已编译"}, {"已编译 1 个，正在重启恒强...", "自动编译中: 2/2..."},
     {"success", "success"}, {}, 3,
     [](EngineRun& r, const Outcome&, const std::vector<std::string>& files) {
       // The second file went to a CAD of its own, started once the first was gone.
       const auto compiles = r.cad().compiles();
       ASSERT_EQ(compiles.size(), 2u);
       EXPECT_EQ(compiles[1].file, r.cad().key_of(files[1]));
       // One start for each file. A missing second start would mean that the dying CAD had been
       // handed b.pds.
       EXPECT_EQ(r.cad().starts(), 2);
     }},
    {"a CAD that never exits after a restart stops the run; no CAD is started beside it",
     {"no-exit", "ok", "ok"},
     [](CompileOptions& o) {
       o.restart_enabled = true;
       o.restart_interval = 1;
     },
     1, {"已编译", "编译失败", ""},
     {"已编译 1 个，正在重启恒强...",
      "恒强进程被结束后仍未退出：为免下一个文件被它接走，已停止编译。请在任务管理器中结束 "
      "HxPDS.exe 后重试"},
     {"success"}, {}, 2,
     [](EngineRun& r, const Outcome&, const std::vector<std::string>&) {
       // The single start is the one that compiled a.pds. The run has to stop before it launches
       // anything for b.pds.
       EXPECT_EQ(r.cad().starts(), 1);
     }},
    {"a CAD left from before that never exits keeps the run from starting",
     {"ok"}, no_options, 0, {""},
     {"正在后台自动编译（恒强可被遮挡，无需值守）...",
      "恒强进程被结束后仍未退出：为免下一个文件被它接走，已停止编译。请在任务管理器中结束 "
      "HxPDS.exe 后重试"},
     {}, {}, 1,
     [](EngineRun& r, const Outcome&, const std::vector<std::string>&) {
       EXPECT_EQ(r.cad().starts(), 1);  // the one from before
     },
     [](EngineRun& r, const std::vector<std::string>&) {
       // This file shares the folder but is not in the list given to the engine. Its scenario is
       // set before the launch, so the CAD opened with it already refuses to exit when the run
       // makes its first kill.
       const std::string old = test::write_pds(r.folder() / "old.pds", test::typical_pattern());
       ASSERT_TRUE(r.cad().set_scenario(old, "no-exit"));
       ASSERT_NE(r.env.platform().create_process("C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe",
                                                 {old}, platform::SW_SHOWNORMAL),
                 0u);
     }},
    {"the yarn ratio of a 32-bit CAD is read with its record layout",
     {"32-bit"}, [](CompileOptions& o) { o.gen_yarn_ratio = true; }, 1, {"已配比"},
     {"自动编译中: 1/1..."}, {"success"}, {"ok"}, 2, nullptr},
    {"a pattern the CAD holds alone for a moment is read once it lets go",
     {"exclusive-write"}, [](CompileOptions& o) { o.mod_width = 60; }, 1, {"保存修改"},
     {"保存机型参数回PDS: a.pds (1/1)", "机型参数已保存: a.pds"}, {"success"}, {}, 2,
     [](EngineRun&, const Outcome& out, const std::vector<std::string>& files) {
       for (const auto& line : out.status)
         EXPECT_EQ(line.find("保存未确认"), std::string::npos) << line;
       // Read right after the compile, while the CAD still held the file.
       const auto type = get_pds_machine_type(files[0]);
       // The expected type is read from the file and not written out here, so the check holds
       // whatever type the usual pattern carries. The assertion comes first because the optional
       // is dereferenced next.
       ASSERT_TRUE(type);
       EXPECT_EQ(out.activity.at(0).machine_type, *type);
       EXPECT_EQ(get_pds_machine_info(files[0]).width, 60u);
     }},
    {"a file deleted since the folder was loaded fails at once, the CAD untouched",
     {"ok", "ok"}, no_options, 1,
     {"文件不存在", "已编译"}, {"文件不存在，跳过: a.pds (1/2)", "自动编译中: 1/2..."},
     {"success"}, {}, 2,
     [](EngineRun& r, const Outcome&, const std::vector<std::string>&) {
       // Only b.pds led to a start, so the missing file was noticed before the CAD was launched
       // for it.
       EXPECT_EQ(r.cad().starts(), 1);
     },
     [](EngineRun&, const std::vector<std::string>& files) {
       std::filesystem::remove(platform::u8path(files[0]));
     }},
};

class CompileEngineTable : public ::testing::TestWithParam<Case> {};

// The order matters: files first, then setup, which may change them, then the options and the run.
// The checks that follow apply to every row, including runs that stop early.
TEST_P(CompileEngineTable, LeavesTheRunAsExpected) {
  const Case& c = GetParam();
  EngineRun r;
  // This compares the beginning of the name, so renaming that row without changing this text would
  // leave the box unticked and the row would prove nothing.
  if (std::string(c.name).rfind("CNT box", 0) == 0) r.cad().set_compile_as_cnt(true);
  const auto files = r.patterns(c.scenarios);
  if (c.setup) c.setup(r, files);
  CompileOptions options;
  c.options(options);
  const Outcome out = r.run(files, options);

  EXPECT_EQ(out.result, c.result);
  for (std::size_t i = 0; i < c.final_rows.size(); ++i) {
    // A lookup that does not insert, because a row without an entry has to read as an empty text
    // and not raise an error.
    const auto it = out.rows.find(static_cast<int>(i));
    const std::string last = it == out.rows.end() ? "" : it->second.back();
    EXPECT_EQ(last, c.final_rows[i]) << "row " << i;
  }
  EXPECT_TRUE(in_order(out.status, c.status));
  std::vector<std::string> activity;
  for (const auto& a : out.activity) activity.push_back(a.status);
  EXPECT_EQ(activity, c.activity);
  if (options.gen_yarn_ratio) {
    ASSERT_TRUE(out.yarn);
    for (std::size_t i = 0; i < c.yarn.size(); ++i) {
      const auto it = out.yarn->find(files[i]);
      // A file that never got as far as compiling has no entry at all, which is different from an
      // entry holding an error text.
      if (c.yarn[i] == "-") {
        EXPECT_EQ(it, out.yarn->end()) << "file " << i;
      } else if (c.yarn[i] == "ok") {
        // Asserted and not just expected, since the iterator is dereferenced on the next line.
        ASSERT_NE(it, out.yarn->end()) << "file " << i;
        EXPECT_TRUE(it->second.ratio) << it->second.error;
      } else {
        ASSERT_NE(it, out.yarn->end()) << "file " << i;
        EXPECT_EQ(it->second.error, c.yarn[i]);
      }
    }
  } else {
    // Without the option the map stays unset, not merely empty, so a caller can tell "not asked
    // for" from "nothing found".
    EXPECT_FALSE(out.yarn);
  }
  EXPECT_EQ(out.kills, c.kills);
  // The window must be released and the snap setting back on however the run ended, whether by
  // success, timeout or an early stop.
  EXPECT_FALSE(out.topmost_after);
  EXPECT_TRUE(out.snap_after);
  // Each record names the pattern's own folder.
  for (const auto& a : out.activity) EXPECT_EQ(a.folder, platform::path_u8(r.folder()));
  if (c.extra) c.extra(r, out, files);
}

INSTANTIATE_TEST_SUITE_P(Runs, CompileEngineTable, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so "OK
                           // stays disabled" becomes OK_stays_disabled. The cast is needed because
                           // isalnum is undefined for negative char values.
                           for (char ch : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// The main window is titled "HqPDS - [file name]": names holding the words
// the detection watches for must not make it a progress, error, end or
// options window.
TEST(CompileEngine, FileNamesWithWatchedWordsCompile) {
  EngineRun r;
  const std::vector<std::string> names = {
      "进度.pds",   "警告.pds",   "提示.pds",     "错误 失败.pds",  "Compile.pds",
      "编译选项.pds", "编译信息.pds", "完成编译.pds", "Information.pds", "正在编译 请稍候.pds"};
  const auto files = r.named_patterns(names, std::vector<std::string>(names.size(), "ok"));
  CompileOptions options;
  const Outcome out = r.run(files, options);
  EXPECT_EQ(out.result, static_cast<int>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(out.rows.at(static_cast<int>(i)).back(), "已编译") << names[i];
  EXPECT_EQ(out.kills, 2);
  // Ten files give exactly ten starts, so no title was misread in a way that made the engine
  // launch a file a second time.
  EXPECT_EQ(r.cad().starts(), static_cast<int>(names.size()));
}

TEST(CompileEngine, NoExecutableReportsOnceAndTouchesNothing) {
  EngineRun r(false);
  const auto files = r.patterns({"ok"});
  CompileOptions options;
  const Outcome out = r.run(files, options);
  EXPECT_EQ(out.result, 0);
  // Compares the whole list: the message appears once for the run, not once for each file, and no
  // "compiling" line comes before it.
  EXPECT_EQ(out.status, std::vector<std::string>{CAD_NOT_FOUND_STATUS});
  EXPECT_TRUE(out.rows.empty());
  // Not even the kill at the start happens, so the executable has to be looked for before any
  // running CAD is touched.
  EXPECT_EQ(out.kills, 0);
  EXPECT_TRUE(r.cad().compiles().empty());
}

TEST(CompileEngine, UnexpectedErrorEndsTheRunWithTheCadKilled) {
  EngineRun r;
  const auto files = r.patterns({"ok", "ok"});
  CompileOptions options;
  // The row callback runs inside the engine, so throwing from it stands for a failure at a point
  // the engine does not expect, right after a.pds has compiled.
  const Outcome out = r.run(files, options, [](int, const std::string& text) {
    if (text == "已编译") throw std::runtime_error("row view gone");
  });
  // The value -1 keeps a broken run apart from 0, which a run returns when no file compiled.
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.status.back(), "自动编译失败: row view gone");
  EXPECT_EQ(out.kills, 2);  // start and failure path
  // Holds when no process is left at all or when none of those left is the CAD. Names are lowered
  // first, since the executable is spelled HxPDS.exe.
  EXPECT_TRUE(r.env.platform().desktop().processes().empty() ||
              [&] {
                for (const auto& [pid, exe] : r.env.platform().desktop().processes())
                  if (platform::ascii_lower(exe) == u"hxpds.exe") return false;
                return true;
              }());
  EXPECT_FALSE(out.topmost_after);
  EXPECT_TRUE(out.snap_after);
  EXPECT_EQ(out.rows.count(1), 0u);  // the second file never began
}

TEST(CompileEngine, TopmostHoldsDuringTheRunAndSnapIsOff) {
  EngineRun r;
  const auto files = r.patterns({"ok"});
  CompileOptions options;
  // Both start at the wrong value, so the test also fails if the callback never sees the compiled
  // row.
  bool topmost_while_compiling = false;
  bool snap_while_compiling = true;
  r.run(files, options, [&](int, const std::string& text) {
    // Sampled at the compiled row because the engine is still inside the run there. After it
    // returns, both states have been put back.
    if (text != "已编译") return;
    topmost_while_compiling = r.env.platform().desktop().is_topmost(r.protect);
    snap_while_compiling = r.env.platform().snap_setting();
  });
  EXPECT_TRUE(topmost_while_compiling);
  EXPECT_FALSE(snap_while_compiling);
}

TEST(CompileOptionsMapping, ReadsTheWorkbenchMapping) {
  // Values arrive as a form may leave them: the empty interval falls back to 5 and the zero
  // timeout to 180 seconds. The needle key is absent and stays unset, yet machine and width are
  // enough to count as a requested change.
  const auto o = CompileOptions::from_json(nlohmann::json::parse(R"({
    "import_cop": true, "cop_file": "a.cop", "restart_enabled": true,
    "restart_interval": "", "mod_machine": "H3", "mod_width": 52, "yarn_timeout": 0})"));
  EXPECT_TRUE(o.import_cop);
  EXPECT_EQ(o.restart_period(), 5);
  EXPECT_EQ(o.yarn_timeout_seconds(), 180);
  EXPECT_EQ(o.mod_width, 52);
  EXPECT_FALSE(o.mod_needle);
  EXPECT_TRUE(o.changes_requested());
  EXPECT_EQ(CompileOptions::from_json({{"restart_interval", "x"}}).restart_period(), 5);
  // A negative number is passed through unchanged, while text that is not a number gives the
  // default of 5.
  EXPECT_EQ(CompileOptions::from_json({{"restart_interval", -1}}).restart_period(), -1);
  EXPECT_FALSE(CompileOptions::from_json(nlohmann::json::object()).changes_requested());
}

}  // namespace
}  // namespace tramelo::core
