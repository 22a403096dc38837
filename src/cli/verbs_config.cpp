// version, config path / get / set
#include "cli/cli.h"
#include "core/config/app_config.h"
#include "core/config/build_info.h"

namespace tramelo::cli {
namespace {

using namespace tramelo::core;

Register version_verb{{"version", "", [](const Args& args) {
                         if (!args.empty()) throw UsageError{"takes no arguments"};
                         // "build" says whether this program trusts the development update
                         // key ("dev") or the release settings' one ("release").
                         print_json(Json{{"name", APP_NAME},
                                         {"version", APP_VERSION},
                                         {"build", is_release_build() ? "release" : "dev"}});
                         return EXIT_OK;
                       }}};

// The space is part of the verb's name: "config path" is registered as one verb, and args holds
// only what follows both words.
Register config_path_verb{{"config path", "", [](const Args& args) {
                             if (!args.empty()) throw UsageError{"takes no arguments"};
                             print_json(Json(get_config_path()));
                             return EXIT_OK;
                           }}};

Register config_get_verb{{"config get", "KEY", [](const Args& args) {
                            if (args.size() != 1) throw UsageError{"needs one KEY"};
                            const auto config = load_config();
                            // KEY is matched whole against the top level of the configuration;
                            // "a.b" means a key of that very name, not a path into "a".
                            auto it = config.find(args[0]);
                            // An absent key is no failure: it prints null and exits OK, so the
                            // output does not tell it from a key stored as null.
                            print_json(it == config.end() ? Json(nullptr) : Json(*it));
                            return EXIT_OK;
                          }}};

Register config_set_verb{{"config set", "KEY JSON", [](const Args& args) {
                            if (args.size() != 2) throw UsageError{"needs KEY and JSON"};
                            // The false turns exceptions off, so bad text comes back as a
                            // discarded value to test for. VALUE must be JSON as the program
                            // receives it: 5 and true pass, while a string needs its own double
                            // quotes, so a bare abc is refused.
                            auto value = Json::parse(args[1], nullptr, false);
                            if (value.is_discarded())
                              throw UsageError{"not valid JSON: " + args[1]};
                            // The change is handed over as a function that sets a single key. An
                            // object stored under the key is replaced as a whole, not merged.
                            const ConfigResult saved =
                                update_config([&](AppConfig& c) { c[args[0]] = value; });
                            if (!saved) return fail(saved.error);
                            print_json(Json{{"ok", true}});
                            return EXIT_OK;
                          }}};

}  // namespace
}  // namespace tramelo::cli
