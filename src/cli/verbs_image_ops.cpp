// The editor's picture operations: image reduce, merge, binary, rotate,
// resize, grey, filter, speckles, fill-content. Each reads IN, writes OUT (the
// format from its extension) and prints {"width", "height", "colors"} of the
// result; the same input and options always give the same bytes.
#ifdef TRAMELO_HAVE_IMAGING
#include <QImage>
#include <QString>

#include "cli/cli.h"
#include "imaging/binary.h"
#include "imaging/colour_reduce.h"
#include "imaging/content_fill.h"
#include "imaging/filters.h"
#include "imaging/merge_colors.h"
#include "imaging/speckles.h"
#include "imaging/transforms.h"

namespace tramelo::cli {
namespace {

using namespace tramelo::imaging;

struct Job {
  Options options;
  RgbImage picture;
  std::string out;
};

std::optional<RgbImage> load(const std::string& path) {
  const QImage image(QString::fromStdString(path));
  if (image.isNull()) return std::nullopt;
  return rgb_from_qimage(image);
}

int save(const RgbImage& picture, const std::string& path) {
  if (!qimage_from_rgb(picture).save(QString::fromStdString(path))) return fail("cannot write " + path);
  print_json(Json{{"width", picture.width},
                  {"height", picture.height},
                  {"colors", distinct_colours(picture)}});
  return EXIT_OK;
}

// Parses IN OUT and the options, then loads IN; throws UsageError on bad usage.
std::optional<Job> start(const Args& args, const std::vector<std::string>& required,
                         std::vector<std::string> optional = {},
                         const std::vector<std::string>& flags = {}) {
  optional.insert(optional.end(), required.begin(), required.end());
  Job job{parse_options(args, optional, flags), {}, {}};
  if (job.options.positional.size() != 2) throw UsageError{"needs IN and OUT"};
  for (const auto& name : required)
    if (!job.options.value(name)) throw UsageError{name + " is required"};
  auto picture = load(job.options.positional[0]);
  if (!picture) return std::nullopt;
  job.picture = std::move(*picture);
  job.out = job.options.positional[1];
  return job;
}

int cannot_read(const Args& args) {
  for (const auto& a : args)
    if (a.rfind("--", 0) != 0) return fail("cannot read picture " + a);
  return fail("cannot read picture");
}

int ranged(const Job& job, const std::string& name, int min, int max) {
  const int v = whole_number_arg(*job.options.value(name), name, min);
  if (v > max) throw UsageError{name + " must be at most " + std::to_string(max)};
  return v;
}

std::string choice(const Job& job, const std::string& name, const std::string& fallback,
                   const std::vector<std::string>& allowed) {
  const std::string* v = job.options.value(name);
  const std::string value = v ? *v : fallback;
  if (std::find(allowed.begin(), allowed.end(), value) == allowed.end())
    throw UsageError{"unknown " + name + " " + value};
  return value;
}

Register reduce_verb{
    {"image reduce", "IN OUT --colors N [--dither none|ordered|fs] [--strength P] [--islands]",
     [](const Args& args) {
       auto job = start(args, {"--colors"}, {"--dither", "--strength"}, {"--islands"});
       if (!job) return cannot_read(args);
       const int n = ranged(*job, "--colors", 2, 256);
       const std::string dither = choice(*job, "--dither", "none", {"none", "ordered", "fs"});
       const int strength = job->options.value("--strength") ? ranged(*job, "--strength", 0, 100)
                                                             : 100;
       const ReduceMode mode = dither == "fs"        ? ReduceMode::Diffusion
                               : dither == "ordered" ? ReduceMode::Pattern
                                                     : ReduceMode::None;
       ReduceCache cache;
       const auto result = calc_reduce(job->picture, n, strength / 100.0, mode, {}, cache,
                                       job->options.has_flag("--islands"));
       return save(to_rgb(result), job->out);
     }}};

Register merge_verb{{"image merge", "IN OUT --threshold T", [](const Args& args) {
                       auto job = start(args, {"--threshold"});
                       if (!job) return cannot_read(args);
                       const int t = ranged(*job, "--threshold", 1, 442);
                       const auto outcome = calc_merge(job->picture, t);
                       if (outcome.too_many_colours)
                         return fail("图片颜色过多（" + std::to_string(outcome.colours_before) +
                                     " 种），请先减少色数再整合");
                       return save(outcome.image ? *outcome.image : job->picture, job->out);
                     }}};

Register binary_verb{{"image binary", "IN OUT --threshold T [--dither none|fs|pattern]",
                      [](const Args& args) {
                        auto job = start(args, {"--threshold"}, {"--dither"});
                        if (!job) return cannot_read(args);
                        const int t = ranged(*job, "--threshold", 0, 255);
                        const std::string d =
                            choice(*job, "--dither", "none", {"none", "fs", "pattern"});
                        const BinaryWay way = d == "fs"        ? BinaryWay::Diffusion
                                              : d == "pattern" ? BinaryWay::Pattern
                                                               : BinaryWay::Threshold;
                        return save(calc_binary(job->picture, t, way, 1.0), job->out);
                      }}};

Register rotate_verb{{"image rotate", "IN OUT --angle A", [](const Args& args) {
                        auto job = start(args, {"--angle"});
                        if (!job) return cannot_read(args);
                        const int angle = ranged(*job, "--angle", -180, 180);
                        return save(rotate(job->picture, angle), job->out);
                      }}};

Register resize_verb{{"image resize", "IN OUT --width W --height H [--lanczos]",
                      [](const Args& args) {
                        auto job = start(args, {"--width", "--height"}, {}, {"--lanczos"});
                        if (!job) return cannot_read(args);
                        const int w = ranged(*job, "--width", 1, 4096);
                        const int h = ranged(*job, "--height", 1, 4096);
                        const auto mode = job->options.has_flag("--lanczos") ? Resample::Lanczos
                                                                             : Resample::Nearest;
                        return save(resize(job->picture, w, h, mode), job->out);
                      }}};

Register grey_verb{{"image grey", "IN OUT", [](const Args& args) {
                      auto job = start(args, {});
                      if (!job) return cannot_read(args);
                      return save(to_grey(job->picture), job->out);
                    }}};

Register filter_verb{{"image filter", "IN OUT --name soften|gaussian|sharpen|erode",
                      [](const Args& args) {
                        auto job = start(args, {"--name"});
                        if (!job) return cannot_read(args);
                        const auto filter = filter_by_name(*job->options.value("--name"));
                        if (!filter) throw UsageError{"unknown filter " + *job->options.value("--name")};
                        return save(apply_filter(job->picture, *filter), job->out);
                      }}};

Register speckles_verb{{"image speckles", "IN OUT --threshold N", [](const Args& args) {
                          auto job = start(args, {"--threshold"});
                          if (!job) return cannot_read(args);
                          const int t = ranged(*job, "--threshold", 1, 20);
                          return save(remove_speckles(job->picture, t), job->out);
                        }}};

Register fill_verb{
    {"image fill-content", "IN OUT --x0 X --y0 Y --x1 X --y1 Y", [](const Args& args) {
       auto job = start(args, {"--x0", "--y0", "--x1", "--y1"});
       if (!job) return cannot_read(args);
       const auto coord = [&](const char* name) {
         return whole_number_arg(*job->options.value(name), name);
       };
       const int x0 = coord("--x0"), y0 = coord("--y0"), x1 = coord("--x1"), y1 = coord("--y1");
       switch (content_aware_fill(job->picture, x0, y0, x1, y1)) {
         case FillOutcome::EmptySelection: return fail("the selection lies outside the picture");
         case FillOutcome::NoSurroundings: return fail("选区占满整图，没有周围像素可参考");
         case FillOutcome::Filled: break;
       }
       return save(job->picture, job->out);
     }}};

}  // namespace
}  // namespace tramelo::cli
#endif
