// ai-analyze, ai-redraw: the AI service on a picture file, at the server of
// TRAMELO_SERVER_URL (else config.json's "server_url"), signed in with the
// sign-in `login` keeps.
#include "cli/cli.h"
#include "core/ai/ai_service.h"
#include "core/ai/prompt_clean.h"
#include "imaging/ai_picture.h"
#include "imaging/picture_files.h"

namespace tramelo::cli {
namespace {

core::AiText prepare(const std::string& file, int longest_side) {
  core::AiText out;
  if (auto p = imaging::prep_image_file(file, longest_side, out.error)) out.value = p->jpeg;
  return out;
}

Register ai_analyze_verb{{"ai-analyze", "IMAGE", [](const Args& args) {
                            if (args.size() != 1) throw UsageError{"needs IMAGE"};
                            const auto prompt = core::ai_analyze_pattern(args[0], prepare);
                            if (!prompt.ok()) return fail(prompt.error);
                            print_json(Json(prompt.value));
                            return EXIT_OK;
                          }}};

Register ai_redraw_verb{
    {"ai-redraw", "IMAGE OUT [--size 1K|2K|4K] [--prompt TEXT]", [](const Args& args) {
       const auto opts = parse_options(args, {"--size", "--prompt"}, {});
       if (opts.positional.size() != 2) throw UsageError{"needs IMAGE and OUT"};
       std::optional<std::string> size;
       if (const auto* s = opts.value("--size")) {
         if (*s != "1K" && *s != "2K" && *s != "4K") throw UsageError{"--size is 1K, 2K or 4K"};
         size = *s;
       }
       // Without a prompt of the caller's, the service describes the picture first,
       // as a user clicking both buttons would.
       std::string prompt;
       if (const auto* p = opts.value("--prompt")) {
         prompt = core::purge_bad_keywords(*p);
       } else {
         const auto described = core::ai_analyze_pattern(opts.positional[0], prepare);
         if (!described.ok()) return fail(described.error);
         prompt = described.value;
       }
       const auto drawn = core::ai_redraw_pattern(opts.positional[0], prompt, size, prepare);
       if (!drawn.ok()) return fail(drawn.error);
       std::string error;
       const auto picture = imaging::decode_picture(drawn.value, error);
       if (!picture) return fail(error);
       const auto saved = imaging::save_picture(*picture, opts.positional[1], error);
       if (!saved) return fail("保存失败：" + opts.positional[1] + "：" + error);
       print_json(Json{{"width", saved->width}, {"height", saved->height}, {"prompt", prompt}});
       return EXIT_OK;
     }}};

}  // namespace
}  // namespace tramelo::cli
