// ai-clean: the AI service's prompt cleaning alone.
#include "cli/cli.h"
#include "core/ai/prompt_clean.h"

namespace tramelo::cli {
namespace {

Register ai_clean_verb{{"ai-clean", "TEXT", [](const Args& args) {
                          if (args.size() != 1) throw UsageError{"needs TEXT"};
                          print_json(Json(core::purge_bad_keywords(args[0])));
                          return EXIT_OK;
                        }}};

}  // namespace
}  // namespace tramelo::cli
