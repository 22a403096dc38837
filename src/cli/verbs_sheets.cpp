// part-code, piece-count, settings get; sheet and yarn-sheet (with workbooks)
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "core/sheets/settings.h"
#include "platform/text.h"

#ifdef TRAMELO_HAVE_WORKBOOKS
#include "core/workbench/batch.h"
#endif

namespace tramelo::cli {
namespace {

using namespace tramelo::core;

// --rules: a JSON array of [code, count] text pairs; absent means the
// configured rules.
std::optional<PieceRuleRows> rules_option(const Options& o) {
  // An absent option returns no value, which the callers pass on as "use the configured rules".
  const std::string* text = o.value("--rules");
  if (!text) return std::nullopt;
  // The last argument makes a syntax error come back as a discarded value instead of an exception,
  // so it can be reported as a usage error.
  auto j = Json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_array()) throw UsageError{"--rules needs a JSON array of [code, count] pairs"};
  // The array is wrapped in the shape of a configuration, so [["A","2"]] becomes {"piece_rules":
  // [["A","2"]]} and goes through the same reader as stored rules. Only the outer array has been
  // checked at this point; its entries are left to that reader.
  AppConfig wrapped = AppConfig::object();
  wrapped["piece_rules"] = j;
  return configured_piece_rules(wrapped);
}

// Called after parse_options, so that --rules and its value do not count as names.
std::string one_name(const Options& o) {
  if (o.positional.size() != 1) throw UsageError{"needs one NAME"};
  return o.positional[0];
}

Register part_code_verb{{"part-code", "NAME [--rules JSON]", [](const Args& args) {
                           const auto o = parse_options(args, {"--rules"}, {});
                           const std::string name = one_name(o);
                           std::optional<std::vector<std::string>> codes;
                           if (auto rules = rules_option(o)) {
                             // The list is created before the loop and therefore exists even if
                             // the loop adds nothing. An empty list and no list are different
                             // arguments to part_code_of, and no list is what it gets without
                             // --rules.
                             codes.emplace();
                             // Only the codes matter for finding the part; the counts are dropped
                             // here.
                             for (const auto& [code, count] : _norm_piece_rules(rules))
                               codes->push_back(code);
                           }
                           print_json(Json(part_code_of(name, codes)));
                           return EXIT_OK;
                         }}};

Register piece_count_verb{{"piece-count", "NAME [--rules JSON]", [](const Args& args) {
                             const auto o = parse_options(args, {"--rules"}, {});
                             const std::string name = one_name(o);
                             // Unlike part-code, this passes the rules on whole, since the count
                             // is what is asked for.
                             print_json(Json(get_piece_count(name, rules_option(o))));
                             return EXIT_OK;
                           }}};

Register settings_get_verb{{"settings get", "", [](const Args& args) {
                              if (!args.empty()) throw UsageError{"takes no arguments"};
                              const auto ui = get_settings_ui();
                              // Explicit arrays keep an empty layout or column as []; a default
                              // Json value would print null.
                              Json layout = Json::array();
                              for (const auto& column : ui.layout) {
                                Json col = Json::array();
                                // Each entry becomes a two-element array such as ["title", value].
                                // Pairs keep the order of the entries and allow repeated names,
                                // which an object would not.
                                for (const auto& [name, value] : column) col.push_back({name, value});
                                layout.push_back(std::move(col));
                              }
                              print_json(Json{{"title", ui.title},
                                              {"wechat", ui.wechat},
                                              {"layout", layout},
                                              {"version", ui.version},
                                              {"piece_rules", ui.piece_rules}});
                              return EXIT_OK;
                            }}};

#ifdef TRAMELO_HAVE_WORKBOOKS

std::string existing_dir(const Options& o) {
  if (o.positional.size() != 1) throw UsageError{"needs one DIR"};
  std::error_code ec;
  // The overload with an error code does not throw on file system errors, so a path that cannot be
  // examined is reported as not a folder.
  if (!std::filesystem::is_directory(platform::u8path(o.positional[0]), ec))
    throw UsageError{"not a folder: " + o.positional[0]};
  return o.positional[0];
}

Register sheet_verb{{"sheet", "DIR", [](const Args& args) {
                       const auto o = parse_options(args, {}, {});
                       WorkbenchBatchOptions batch;
                       batch.folder = existing_dir(o);
                       batch.outputs.machine_sheets = true;
                       const auto r = run_workbench_batch(batch);
                       // This must come before r.sheets is used: the loop below dereferences it
                       // without a test of its own and relies on a run without error having filled
                       // it, as machine_sheets was requested.
                       if (!r.error.empty()) return fail(std::string("生成表格失败: ") + r.error);
                       Json targets = Json::array();
                       for (const auto& f : r.sheets->folders) {
                         // "path" is always present and is null when there is none, while "error"
                         // and "files_left_out" appear only when they apply. Scripts should test
                         // for those two keys before reading them.
                         Json t{{"folder", f.folder}, {"ok", f.ok},
                                {"path", f.path.empty() ? Json(nullptr) : Json(f.path)}};
                         if (!f.ok) t["error"] = f.error;
                         if (f.files_left_out > 0) t["files_left_out"] = f.files_left_out;
                         targets.push_back(std::move(t));
                       }
                       print_json(Json{{"targets", targets}});
                       // A run that wrote no sheet at all did not do its job.
                       return r.sheets->ok() > 0 ? EXIT_OK : EXIT_FAILED;
                     }}};

// Splits at commas and trims each piece, so "1, x,8" gives 1 and 8. Without the option the list is
// empty; repeated numbers are kept as typed.
std::vector<int> exclude_option(const Options& o) {
  std::vector<int> out;
  const std::string* text = o.value("--exclude");
  if (!text) return out;
  std::stringstream ss(*text);
  std::string piece;
  while (std::getline(ss, piece, ',')) {
    // Entries that are not whole numbers are ignored.
    if (const auto n = parse_whole_number(platform::trim(piece))) out.push_back(*n);
  }
  return out;
}

Register yarn_sheet_verb{
    {"yarn-sheet", "DIR [--map MAP.json] [--exclude 1,8]", [](const Args& args) {
       const auto o = parse_options(args, {"--map", "--exclude"}, {});
       const std::string dir = existing_dir(o);
       // Stays empty without --map, and the batch then receives no map.
       std::optional<YarnRatioMap> map;
       if (const std::string* path = o.value("--map")) {
         std::ifstream in(platform::u8path(*path), std::ios::binary);
         std::stringstream ss;
         ss << in.rdbuf();
         auto j = Json::parse(ss.str(), nullptr, false);
         // One message covers a file that cannot be opened, text that is not JSON, and JSON that
         // is not an object. An empty file falls under the second case.
         if (!in || j.is_discarded() || !j.is_object()) throw UsageError{"--map needs a JSON object file: " + *path};
         map = yarn_ratio_map_from_json(j);
       }
       WorkbenchBatchOptions batch;
       batch.folder = dir;
       batch.outputs.yarn_workbooks = true;
       batch.exclude_nozzles = exclude_option(o);
       batch.yarn_map = map;
       const auto run = run_workbench_batch(batch);
       // As with the sheet verb, run.yarn is dereferenced below only once the run is known to have
       // no error.
       if (!run.error.empty()) return fail(run.error);
       Json targets = Json::array();
       // One result per folder, each with its own list of [name, reason] pairs, so a failure in
       // one folder does not hide the results of the others.
       for (const auto& [folder, r] : run.yarn->folders) {
         Json errors = Json::array();
         for (const auto& [name, why] : r.info.errors) errors.push_back({name, why});
         Json t{{"folder", folder},
                {"ok", r.ok},
                {"path", r.ok ? Json(r.path) : Json(nullptr)},
                {"success", r.info.success},
                {"failed", r.info.failed},
                {"errors", errors},
                {"total_coils", r.info.total_coils}};
         if (!r.info.save_error.empty()) t["error"] = r.info.save_error;
         targets.push_back(std::move(t));
       }
       print_json(Json{{"targets", targets}});
       // Folder failures do not change the exit code here, unlike in the sheet verb; they are seen
       // in each target's "ok".
       return EXIT_OK;
     }}};

#endif

}  // namespace
}  // namespace tramelo::cli
