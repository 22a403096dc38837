// The compile and yarn verbs through the real executable: JSON lines as the
// run goes, then the result with the kill count, the topmost state and the
// yarn ratio map.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
#include "support/pds_fixtures.h"

using nlohmann::json;

namespace {

// Runs the verb and parses its JSON lines.
class CompileCli {
 public:
  std::filesystem::path dir() const { return cli_.dir(); }
  std::string pattern(const std::string& name) {
    return tramelo::test::write_pds(cli_.dir() / "p" / name, tramelo::test::typical_pattern());
  }
  struct Output {
    int code = -1;
    std::vector<json> lines;
    std::string text;
    const std::string& out_text() const { return text; }
  };
  Output operator()(const std::string& args) {
    const auto run = cli_(args);
    Output out;
    out.code = run.code;
    out.text = run.out;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.lines.push_back(json::parse(line));
    return out;
  }

 private:
  tramelo::test::CliRunner cli_;
};

TEST(CompileVerb, RunsTheBatchAgainstTheSimulatedCad) {
  CompileCli cli;
  const std::string a = cli.pattern("a.pds");
  const std::string b = cli.pattern("b.pds");
  const auto out = cli("compile --yarn --scenario-for 1=error-box '" + a + "' '" + b + "'");
  EXPECT_EQ(out.code, 0);
  ASSERT_FALSE(out.lines.empty());
  std::vector<std::string> rows0, rows1;
  for (const auto& l : out.lines)
    if (l.contains("row")) (l["row"] == 0 ? rows0 : rows1).push_back(l["status"]);
  EXPECT_EQ(rows0.back(), "已配比");
  EXPECT_EQ(rows1.back(), "编译错误");
  EXPECT_EQ(out.lines.front(), json({{"status_line", "正在后台自动编译（恒强可被遮挡，无需值守）..."}}));
  const json& last = out.lines.back();
  EXPECT_EQ(last["result"], 1);
  EXPECT_EQ(last["kills"], 2);
  EXPECT_EQ(last["topmost_after"], false);
  EXPECT_TRUE(last["yarn_ratio_map"][a].contains("items"));
  EXPECT_EQ(last["yarn_ratio_map"][b], json({{"error", "编译错误，未生成 HCD"}}));
}

// Debug traces go to standard error: every line of standard output is still
// JSON. The run's activity carries today's date, so the statistics of the
// last day count it.
TEST(CompileVerb, TracesStayOffStandardOutputAndActivityIsDatedToday) {
  CompileCli cli;
  const std::string a = cli.pattern("a.pds");
  ::setenv("TRAMELO_BG_DEBUG", "1", 1);
  const auto out = cli("compile '" + a + "'");
  ::unsetenv("TRAMELO_BG_DEBUG");
  EXPECT_EQ(out.code, 0);
  ASSERT_FALSE(out.lines.empty());
  EXPECT_EQ(out.lines.back()["result"], 1);
  const auto stats = cli("activity-stats --days 1");
  ASSERT_EQ(stats.lines.size(), 1u);
  EXPECT_EQ(stats.lines[0]["cards"]["total_pds"], 1) << stats.lines[0].dump();
}

TEST(CompileVerb, YarnAndUsage) {
  CompileCli cli;
  const std::string a = cli.pattern("a.pds");
  auto out = cli("yarn '" + a + "'");
  EXPECT_EQ(out.code, 0);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_GT(out.lines[0]["total_coils"].get<long long>(), 0);

  out = cli("yarn --never-compile '" + cli.pattern("c.pds") + "'");
  EXPECT_EQ(out.code, 1);
  EXPECT_EQ(out.lines.at(0)["error"], "未编译：缺少 HCD 或 CNT+PAT 编译产物，无法生成纱线配比");

  EXPECT_EQ(cli("compile --scenario nonsense '" + a + "'").code, 2);
  EXPECT_EQ(cli("compile --width wide '" + a + "'").code, 2);
}

}  // namespace

// A run killed after two of five files goes on with `compile --resume`: the
// three others are compiled, each file exactly once over both runs, and the
// result and readings are those of an uncut run. The journal is gone after.
TEST(CompileVerb, ResumeAfterAKillCompilesEachFileOnce) {
  CompileCli cli;
  std::vector<std::string> files;
  std::string args;
  for (const char* name : {"a.pds", "b.pds", "c.pds", "d.pds", "e.pds"}) {
    files.push_back(cli.pattern(name));
    args += " '" + files.back() + "'";
  }
  ::setenv("TRAMELO_TEST_KILL_AFTER_FILES", "2", 1);
  const auto cut = cli("compile --yarn" + args);
  ::unsetenv("TRAMELO_TEST_KILL_AFTER_FILES");
  EXPECT_NE(cut.code, 0);
  const auto journal = cli.dir() / "_internal" / "compile_journal.json";
  ASSERT_TRUE(std::filesystem::exists(journal));

  const auto resumed = cli("compile --resume");
  EXPECT_EQ(resumed.code, 0);
  std::set<int> rows;
  for (const auto& l : resumed.lines)
    if (l.contains("row")) rows.insert(l["row"].get<int>());
  EXPECT_EQ(rows, (std::set<int>{2, 3, 4}));
  const json& last = resumed.lines.back();
  EXPECT_EQ(last["result"], 5);
  for (const auto& f : files) EXPECT_TRUE(last["yarn_ratio_map"][f].contains("items")) << f;
  EXPECT_FALSE(std::filesystem::exists(journal));

  std::map<std::string, int> compiled;
  std::ifstream activity(cli.dir() / "_internal" / "compile_activity.jsonl");
  for (std::string line; std::getline(activity, line);)
    if (!line.empty()) ++compiled[json::parse(line)["pds_name"].get<std::string>()];
  EXPECT_EQ(compiled, (std::map<std::string, int>{{"a.pds", 1}, {"b.pds", 1}, {"c.pds", 1}, {"d.pds", 1},
                                                 {"e.pds", 1}}));
  EXPECT_EQ(cli("compile --resume").code, 1);  // nothing left to resume
}

namespace {

namespace fs = std::filesystem;

// The cell values of every sheet of a workbook, read back with openpyxl; the
// time it was written is left out, so two runs compare cell for cell.
json workbook_cells(const fs::path& file) {
  const std::string script =
      "import json,sys,datetime,openpyxl\n"
      "wb=openpyxl.load_workbook(sys.argv[1])\n"
      "out={}\n"
      "for ws in wb.worksheets:\n"
      "  cells={}\n"
      "  for row in ws.iter_rows():\n"
      "    for c in row:\n"
      "      v=c.value\n"
      "      if v is None or isinstance(v,(datetime.datetime,datetime.time,datetime.date)): continue\n"
      "      if isinstance(v,str) and v.startswith('生成时间'): continue\n"
      "      cells[c.coordinate]=v\n"
      "  out[ws.title]=cells\n"
      "print(json.dumps(out,ensure_ascii=False))\n";
  const fs::path py = fs::temp_directory_path() / "tramelo_workbook_cells.py";
  std::ofstream(py) << script;
  const std::string cmd = "/usr/bin/python3 '" + py.string() + "' '" + file.string() + "'";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  auto j = json::parse(out, nullptr, false);
  return j.is_discarded() ? json(out) : j;
}

// Counts per file name of the lines of a text log whose first field is
// `outcome` (the simulated CAD's compiles) or of the activity records.
// The last two parts of a path, either separator: "前片/后片.pds".
std::string short_name(const std::string& path) {
  const auto last = path.find_last_of("/\\");
  const auto before = last == std::string::npos ? std::string::npos : path.find_last_of("/\\", last - 1);
  std::string out = before == std::string::npos ? path : path.substr(before + 1);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// The simulated CAD's compiles and the activity records, counted per file.
std::map<std::string, int> cad_compiles(const fs::path& dir) {
  std::map<std::string, int> out;
  std::ifstream in(dir / "_internal" / "sim" / "cad_compiles.log");
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos || line.substr(0, tab) != "compiled") continue;
    ++out[short_name(line.substr(tab + 1))];
  }
  return out;
}

std::map<std::string, int> activity_records(const fs::path& dir) {
  std::map<std::string, int> out;
  std::ifstream in(dir / "_internal" / "compile_activity.jsonl");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) ++out[short_name(json::parse(line)["pds_path"].get<std::string>())];
  return out;
}

// A folder of six patterns in two subfolders (two of them share a name), the
// same in every runner.
class FolderRun {
 public:
  FolderRun() {
    for (const char* rel : {"前片/后片.pds", "前片/领口.pds", "前片/袖子.pds", "后片/后片.pds", "后片/下摆.pds",
                            "后片/门襟.pds"})
      tramelo::test::write_pds(folder() / rel, tramelo::test::typical_pattern());
  }
  fs::path folder() const { return cli_.dir() / "款"; }
  fs::path dir() const { return cli_.dir(); }
  CompileCli& cli() { return cli_; }
  // Every yarn reading by its file's path in the folder.
  std::map<std::string, json> readings(const json& last) const {
    std::map<std::string, json> out;
    for (const auto& [path, reading] : last["yarn_ratio_map"].items())
      out[fs::path(path).lexically_relative(folder()).string()] = reading;
    return out;
  }
  json workbooks() const {
    json out = json::object();
    for (const char* rel : {"前片/前片恒强上机表.xlsx", "后片/后片恒强上机表.xlsx", "前片/前片纱线配比表.xlsx",
                            "后片/后片纱线配比表.xlsx"})
      if (fs::exists(folder() / rel)) {
        out[rel] = workbook_cells(folder() / rel);
        EXPECT_TRUE(out[rel].is_object()) << rel << ": " << out[rel];
      }
    return out;
  }

 private:
  CompileCli cli_;
};

}  // namespace

// A run killed at each moment of a file's turn (after the CAD compiled it,
// after its activity record, after the CAD saved its machine values, after its
// journal entry) or while the workbooks are written, then resumed: the user
// finds what an uncut run leaves. Each file compiled once, one activity record
// per file, the same readings and the same workbooks cell for cell.
TEST(CompileVerb, ACutRunGoesOnToWhatAnUncutRunLeaves) {
  struct Case {
    const char* kill_at;
    const char* options;
    // A file compiled a second time: its machine values had not reached it
    // (the CAD takes them only through a compile), but recorded once.
    const char* compiled_twice;
  };
  const Case cases[] = {
      {"compiled:2", "--yarn", nullptr},
      {"recorded:2", "--yarn", nullptr},
      {"journal:2", "--yarn", nullptr},
      {"workbooks", "--yarn", nullptr},
      {"saved:2", "--yarn --width 72", nullptr},
      {"recorded:4", "--width 72", "后片/后片.pds"},
  };
  std::map<std::string, std::pair<std::map<std::string, json>, json>> uncut;  // by options
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kill_at + std::string(" ") + c.options);
    // Yarn workbooks need the readings of a run with --yarn.
    const bool yarn = std::string(c.options).find("--yarn") != std::string::npos;
    const std::string args =
        std::string("compile ") + c.options + " --sheets" + (yarn ? " --yarn-sheets" : "") + " --folder ";
    if (!uncut.count(c.options)) {
      FolderRun whole;
      const auto out = whole.cli()(args + "'" + whole.folder().string() + "'");
      ASSERT_EQ(out.code, 0);
      ASSERT_EQ(fs::exists(whole.folder() / "后片" / "后片纱线配比表.xlsx"), yarn) << out.text;
      uncut[c.options] = {whole.readings(out.lines.back()), whole.workbooks()};
    }
    FolderRun run;
    ::setenv("TRAMELO_TEST_KILL_AT", c.kill_at, 1);
    const auto cut = run.cli()(args + "'" + run.folder().string() + "'");
    ::unsetenv("TRAMELO_TEST_KILL_AT");
    EXPECT_NE(cut.code, 0);
    ASSERT_TRUE(fs::exists(run.dir() / "_internal" / "compile_journal.json"));

    const auto resumed = run.cli()("compile --resume");
    ASSERT_EQ(resumed.code, 0) << resumed.lines.back().dump();
    EXPECT_EQ(resumed.lines.back()["result"], 6);
    std::map<std::string, int> once{{"前片/后片.pds", 1}, {"前片/袖子.pds", 1}, {"前片/领口.pds", 1},
                                    {"后片/下摆.pds", 1}, {"后片/后片.pds", 1}, {"后片/门襟.pds", 1}};
    EXPECT_EQ(activity_records(run.dir()), once);
    if (c.compiled_twice) once[c.compiled_twice] = 2;
    EXPECT_EQ(cad_compiles(run.dir()), once);
    EXPECT_EQ(run.readings(resumed.lines.back()), uncut[c.options].first);
    EXPECT_EQ(run.workbooks(), uncut[c.options].second);
    EXPECT_FALSE(fs::exists(run.dir() / "_internal" / "compile_journal.json"));
  }
}

// Edits the run did not make survive its undo: a file outside the run edited
// while it was cut, and a finished file edited before it went on. The undo
// gives back the rest and names the edited one.
TEST(CompileVerb, UndoAfterACutRunLeavesEditsAlone) {
  FolderRun run;
  const fs::path outside = run.folder() / "后片" / "门襟.pds";
  std::string files;
  for (const char* rel : {"前片/后片.pds", "前片/领口.pds", "前片/袖子.pds"})
    files += " '" + (run.folder() / rel).string() + "'";
  ::setenv("TRAMELO_TEST_KILL_AT", "journal:1", 1);
  const auto cut = run.cli()("compile --width 72 --folder '" + run.folder().string() + "'" + files);
  ::unsetenv("TRAMELO_TEST_KILL_AT");
  EXPECT_NE(cut.code, 0);
  std::ofstream(outside, std::ios::app) << "hand edit";
  std::ofstream(run.folder() / "前片" / "后片.pds", std::ios::app) << "hand edit";
  ASSERT_EQ(run.cli()("compile --resume").code, 0);

  const auto undo = run.cli()("compile-undo '" + run.folder().string() + "'");
  ASSERT_EQ(undo.code, 0);
  const json& u = undo.lines.back();
  EXPECT_EQ(u["restored"], 2);
  EXPECT_EQ(u["edited"], json::array({"前片/后片.pds"}));
  const auto info = run.cli()("machine-info '" + (run.folder() / "前片" / "领口.pds").string() + "'");
  EXPECT_NE(info.lines.back()["width"], 72);
  std::ifstream in(outside, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(bytes.find("hand edit"), std::string::npos);
}

// One run at a time: while another holds the application folder's compile
// lock, a run is refused with the reason and changes nothing. A run the
// engine stopped exits 1 with its typed reason and keeps the journal for the
// files it never tried; a journal from a newer release is refused.
TEST(CompileVerb, BusyStoppedAndNewerJournals) {
  FolderRun run;
  const std::string folder = "'" + run.folder().string() + "'";
  {
    fs::create_directories(run.dir() / "_internal");
    const int fd = ::open((run.dir() / "_internal" / "compile.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto busy = run.cli()("compile --folder " + folder);
    ::close(fd);
    EXPECT_EQ(busy.code, 1);
    EXPECT_EQ(busy.lines.back()["error"], "另一个编译正在进行");
    EXPECT_FALSE(fs::exists(run.dir() / "_internal" / "compile_journal.json"));
    EXPECT_TRUE(cad_compiles(run.dir()).empty());
  }

  const auto stopped = run.cli()("compile --scenario-for 0=elevated --folder " + folder);
  EXPECT_EQ(stopped.code, 1);
  EXPECT_EQ(stopped.lines.back()["stop"], "cad_elevated");
  EXPECT_FALSE(stopped.lines.back()["stop_text"].get<std::string>().empty());
  EXPECT_EQ(stopped.lines.back()["resumable"], true);
  const auto resumed = run.cli()("compile --resume");
  EXPECT_EQ(resumed.code, 0);
  EXPECT_EQ(resumed.lines.back()["result"], 6);

  std::ofstream(run.dir() / "_internal" / "compile_journal.json")
      << R"({"format": 3, "files": ["a.pds"], "done": [{"index": 0, "outcome": "compiled"}]})";
  const auto newer = run.cli()("compile --resume");
  EXPECT_EQ(newer.code, 1);
  EXPECT_NE(newer.out_text().find("由更新版本写入"), std::string::npos);
}

// An activity log or a journal that cannot be written (a full disk, here a
// folder in their place) is said at once: on the file's row, in the final
// line and in the exit code, while the run itself goes on.
TEST(CompileVerb, RecordsThatCannotBeWrittenAreSaid) {
  FolderRun run;
  fs::create_directories(run.dir() / "_internal" / "compile_activity.jsonl");
  fs::create_directories(run.dir() / "_internal" / "compile_journal.json");
  const auto out = run.cli()("compile --folder '" + run.folder().string() + "'");
  EXPECT_EQ(out.code, 1);
  const json& last = out.lines.back();
  EXPECT_EQ(last["result"], 6);
  ASSERT_TRUE(last.contains("journal_error")) << last.dump();
  ASSERT_EQ(last["record_errors"].size(), 6u) << last.dump();
  bool row_said = false, line_said = false;
  for (const auto& l : out.lines) {
    if (l.contains("row") && l["status"] == "已编译，记录未写入") row_said = true;
    if (l.contains("status_line") && l["status_line"].get<std::string>().rfind("无法写入编译记录", 0) == 0)
      line_said = true;
  }
  EXPECT_TRUE(row_said);
  EXPECT_TRUE(line_said);
}
