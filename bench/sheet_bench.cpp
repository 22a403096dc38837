// Machine sheets for 50 folders of 12 pattern files, filled into the template
// and built from nothing, and the yarn ratio workbook.
//
//   sheet_bench [benchmark flags]       runs the benchmarks
//   sheet_bench --make-folders DIR      writes the 50 folders and records.json
//                                       (the records as the sheet reads them,
//                                       for bench/sheets_openpyxl.py)
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/config/app_config.h"
#include "core/patterns/folders.h"
#include "core/workbooks/machine_sheet.h"
#include "core/workbooks/yarn_workbook.h"
#include "platform/text.h"
#include "support/pds_fixtures.h"
#include "support/sim_env.h"

namespace fs = std::filesystem;
using namespace tramelo;

namespace {

constexpr int FOLDERS = 50;
constexpr int FILES = 12;

// A folder's 12 files go through these six names twice, since the index is taken modulo 6.
// Fixture's piece_rules list the first five; "XL-H" has no entry of its own there.
const char* const PARTS[] = {"X", "H", "QY", "QZ", "L", "XL-H"};

// 50 style folders of 12 patterns with varied carriers, segments and times.
void make_folders(const fs::path& root) {
  for (int f = 0; f < FOLDERS; ++f) {
    const fs::path folder = root / ("款" + std::to_string(1000 + f));
    for (int i = 0; i < FILES; ++i) {
      auto p = test::typical_pattern();
      // Only labels that typical_pattern already holds are rewritten; none is added. For f = 3 and
      // i = 5 the left carriers become "2,5", the right one "8", 度目 "1;2,9,6" and the time
      // "001513". With 12 files and f % 50 the minutes run from 10 to 21 and the seconds from 10
      // to 59, so the time keeps six valid digits; past 50 files the minutes would leave their
      // range.
      for (auto& [label, value] : p.labels) {
        if (label == "纱嘴(左)") value = std::to_string(1 + i % 4) + "," + std::to_string(2 + f % 7);
        if (label == "纱嘴(右)") value = std::to_string(3 + i % 6);
        if (label == "度目") value = "1;2," + std::to_string(4 + i % 9) + ",6";
        if (label == "编织时间(中速)") value = "00" + std::to_string(10 + i) + std::to_string(10 + f % 50);
      }
      // The trailing i keeps names apart when a part comes round again: files 0 and 6 of the first
      // folder are AB1000-X0.pds and AB1000-X6.pds.
      const std::string name = "AB" + std::to_string(1000 + f) + "-" + PARTS[i % 6] + std::to_string(i) + ".pds";
      test::write_pds(folder / name, p);
    }
  }
}

nlohmann::json records_json(const fs::path& root) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& folder : core::get_target_folders(platform::path_u8(root))) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& r : core::parse_folder(folder)) {
      nlohmann::json rec = nlohmann::json::object();
      // A field without a value is written as null, not as an empty string, so a reader of the
      // JSON can still tell the two apart.
      for (const auto& [k, v] : r) rec[k] = v ? nlohmann::json(*v) : nlohmann::json(nullptr);
      list.push_back(std::move(rec));
    }
    out[core::folder_name_of(folder)] = std::move(list);
  }
  return out;
}

// Shared by the folder and sheet benchmarks. The order of members matters: env comes first because
// root's initialiser calls it, and so it is also destroyed last. targets and records run in
// parallel, records[i] being the parsed files of targets[i].
struct Fixture {
  test::SimEnv env;
  fs::path root = env.root() / "styles";
  std::vector<std::string> targets;
  std::vector<std::vector<core::PdsRecord>> records;
  core::AppConfig config;
  Fixture() {
    make_folders(root);
    targets = core::get_target_folders(platform::path_u8(root));
    for (const auto& t : targets) records.push_back(core::parse_folder(t));
    config = core::fallback_config();
    // These rules reach only the benchmarks that hand config to build_machine_sheet;
    // gen_xlsx_for_folder is given nothing but the folder.
    config["piece_rules"] = nlohmann::ordered_json::parse(R"([["X","2"],["H","1"],["QY","1"],["QZ","1"],["L","1"]])");
  }
  // Puts the template into the simulated application folder or takes it out. The state outlasts
  // the call and the fixture is shared, so a benchmark that depends on it sets it before its loop,
  // whichever ran earlier. Removing a template that is not there is no error.
  void install_template(bool on) {
    const fs::path dst = env.app_dir() / "_internal" / "恒强上机表.xlsx";
    std::error_code ec;
    if (!on) {
      fs::remove(dst, ec);
      return;
    }
    fs::create_directories(dst.parent_path());
    // Without the variable the template is looked up under "bin" relative to the working
    // directory.
    const char* bin = std::getenv("TRAMELO_BIN_DIR");
    fs::copy_file(fs::path(bin ? bin : "bin") / "_internal" / "恒强上机表.xlsx", dst,
                  fs::copy_options::overwrite_existing, ec);
  }
};

// Built on the first call, which the benchmarks make ahead of their timed loop, so writing and
// parsing the 600 files is not measured. The --make-folders run never gets here.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Whole folders: parse the patterns, store settings, fill and save.
void run_folders(benchmark::State& state, bool with_template) {
  auto& f = fixture();
  f.install_template(with_template);
  for (auto _ : state) {
    for (const auto& t : f.targets) {
      const auto r = core::gen_xlsx_for_folder(t);
      if (!r.first) state.SkipWithError("sheet not written");
    }
  }
  // One iteration writes all 50 sheets, so the count is iterations times FOLDERS, and kIsRate
  // divides it by the measured time: 4 iterations in 2 seconds give 100 sheets/s.
  state.counters["sheets/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * FOLDERS,
                                                  benchmark::Counter::kIsRate);
}

void BM_FoldersTemplate(benchmark::State& s) { run_folders(s, true); }
void BM_FoldersFromNothing(benchmark::State& s) { run_folders(s, false); }

// The workbook alone, from records already read.
void BM_FillTemplate(benchmark::State& state) {
  auto& f = fixture();
  f.install_template(true);
  std::ostringstream ss;
  // Read once, outside the loop, so the timing covers building and filling but not loading the
  // template. install_template has to come first, because the path is looked up here.
  ss << std::ifstream(platform::u8path(core::get_template_path()), std::ios::binary).rdbuf();
  const std::string tpl = ss.str();
  for (auto _ : state)
    for (std::size_t i = 0; i < f.records.size(); ++i)
      benchmark::DoNotOptimize(core::fill_machine_template(core::build_machine_sheet(f.records[i], "F", f.config), tpl));
}

void BM_NewSheet(benchmark::State& state) {
  // No install_template call is needed: new_machine_workbook is handed only the sheet, so no
  // template is read here.
  auto& f = fixture();
  for (auto _ : state)
    for (std::size_t i = 0; i < f.records.size(); ++i)
      benchmark::DoNotOptimize(core::new_machine_workbook(core::build_machine_sheet(f.records[i], "F", f.config)));
}

void BM_YarnWorkbook(benchmark::State& state) {
  core::YarnWorkbook book;
  book.title = "Wefton上机表";
  book.folder_name = "F";
  book.exclude = {1, 8};
  for (int i = 0; i < FILES; ++i) {
    core::YarnRatio r;
    // Ten items per row whose last value differs by item and row: n = 3 in row 2 gives 3002. The
    // second argument of yarn_row_of below alternates between 1 and 2.
    for (int n = 1; n <= 10; ++n) r.items.push_back({n, 0.0, 1000LL * n + i});
    book.rows.push_back(core::yarn_row_of("F-" + std::to_string(i) + ".pds", 1 + i % 2, r));
  }
  for (auto _ : state) benchmark::DoNotOptimize(core::new_yarn_workbook(book));
}

BENCHMARK(BM_FoldersTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldersFromNothing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YarnWorkbook)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Taken only with exactly one argument after the flag; any other command line goes on to the
  // benchmark library.
  if (argc == 3 && std::strcmp(argv[1], "--make-folders") == 0) {
    test::SimEnv env;  // the fixture writer runs on the simulated platform
    const fs::path root = argv[2];
    make_folders(root);
    // Written last, after the folders have been read back through the same parse_folder the
    // benchmarks use. The temporary stream closes at the end of the statement, so the file is
    // complete before main returns.
    std::ofstream(root / "records.json") << records_json(root).dump();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
