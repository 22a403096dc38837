// cad-find, cop-list
#include "cli/cli.h"
#include "core/cad/discovery.h"

namespace tramelo::cli {
namespace {

// Two lookups around the CAD that take no arguments and refuse any with a usage error; each prints
// one JSON document, cad-find an object with the executable's path, cop-list the loaded cop files.
Register cad_find_verb{{"cad-find", "", [](const Args& args) {
                          if (!args.empty()) throw UsageError{"takes no arguments"};
                          print_json(Json{{"exe", core::get_hq_exe_path()}});
                          return EXIT_OK;
                        }}};

Register cop_list_verb{{"cop-list", "", [](const Args& args) {
                          if (!args.empty()) throw UsageError{"takes no arguments"};
                          print_json(Json(core::load_cop_files()));
                          return EXIT_OK;
                        }}};

}  // namespace
}  // namespace tramelo::cli
