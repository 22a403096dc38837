// The editor's picture operations: image reduce, merge, binary, rotate,
// resize, grey, filter, speckles, fill-content. Each reads IN, writes OUT as
// the editor saves (.bmp through the 256-colour indexed path, .png, .jpg) and
// prints {"width", "height", "colors"} of what was written; the same input and
// options always give the same bytes.
#include <algorithm>
#include <stdexcept>

#include "cli/image_verbs.h"
#include "imaging/binary.h"
#include "imaging/colour_reduce.h"
#include "imaging/content_fill.h"
#include "imaging/filters.h"
#include "imaging/merge_colors.h"
#include "imaging/picture_files.h"
#include "imaging/speckles.h"
#include "imaging/transforms.h"

namespace tramelo::cli {
namespace {

using namespace tramelo::imaging;

// The returned reference points into the options object, so it stays valid only as long as that
// object does. A missing option ends in UsageError, never in an empty string.
const std::string& required(const Options& o, const std::string& name) {
  const std::string* v = o.value(name);
  if (!v) throw UsageError{name + " is required"};
  return *v;
}

// Both ends of the range are accepted. The lower bound is passed to whole_number_arg and the upper
// one is checked here, so "--colors 257" against 2 to 256 is refused with "--colors must be at
// most 256". The option is mandatory; for an optional number, test that it is present before
// calling.
int ranged(const Options& o, const std::string& name, int min, int max) {
  const int v = whole_number_arg(required(o, name), name, min);
  if (v > max) throw UsageError{name + " must be at most " + std::to_string(max)};
  return v;
}

// The fallback goes through the same check as typed text, so it must itself be in the allowed
// list. Matching is exact, including upper and lower case.
std::string choice(const Options& o, const std::string& name, const std::string& fallback,
                   const std::vector<std::string>& allowed) {
  const std::string* v = o.value(name);
  const std::string value = v ? *v : fallback;
  if (std::find(allowed.begin(), allowed.end(), value) == allowed.end())
    throw UsageError{"unknown " + name + " " + value};
  return value;
}

// The braces hold the verb's name, its usage text, the options read with a value, the bare flags
// and the operation itself. Keep the two lists in step with the lambda: what it reads through
// value() stands in the first, what it reads through has_flag() in the second.
const RegisterImageOp reduce_op{
    {"reduce", "--colors N [--dither none|ordered|fs] [--strength P] [--islands]",
     {"--colors", "--dither", "--strength"}, {"--islands"},
     [](RgbImage picture, const Options& o) {
       const int n = ranged(o, "--colors", 2, 256);
       const std::string dither = choice(o, "--dither", "none", {"none", "ordered", "fs"});
       // Only error diffusion has a strength; taking it silently elsewhere
       // would leave a script believing it had an effect.
       if (o.value("--strength") && dither != "fs") throw UsageError{"--strength applies only with --dither fs"};
       // A whole percentage that becomes a fraction in the call below: 35 gives 0.35, and leaving
       // it out gives 100, so 1.0. The presence test comes first because ranged() would throw for
       // a missing option.
       const int strength = o.value("--strength") ? ranged(o, "--strength", 0, 100) : 100;
       const ReduceMode mode = dither == "fs"        ? ReduceMode::Diffusion
                               : dither == "ordered" ? ReduceMode::Pattern
                                                     : ReduceMode::None;
       // The cache lives for this one call and starts empty, so no earlier reduction can influence
       // the result.
       ReduceCache cache;
       return to_rgb(calc_reduce(picture, n, strength / 100.0, mode, {}, cache, o.has_flag("--islands")));
     }}};

const RegisterImageOp merge_op{
    {"merge", "--threshold T", {"--threshold"}, {}, [](RgbImage picture, const Options& o) {
       // Accepts 1 to 442 inclusive; there is no default.
       const int t = ranged(o, "--threshold", 1, 442);
       auto outcome = calc_merge(picture, t);
       // This is a runtime_error and not a UsageError because the command line was valid; it is
       // the picture that has more colours than MERGE_MAX_COLOURS.
       if (outcome.too_many_colours)
         throw std::runtime_error("图片颜色超过 " + std::to_string(MERGE_MAX_COLOURS) +
                                  " 种，请先减少色数再整合");
       // An outcome without an image is not a failure: the input picture is handed on as it was,
       // so OUT is still written.
       return outcome.image ? std::move(*outcome.image) : picture;
     }}};

const RegisterImageOp binary_op{
    {"binary", "--threshold T [--dither none|fs|pattern]", {"--threshold", "--dither"}, {},
     [](RgbImage picture, const Options& o) {
       // The threshold is required for the dithered ways too, since all three go through the same
       // call. The value "pattern" here corresponds to what the reduce verb calls "ordered".
       const int t = ranged(o, "--threshold", 0, 255);
       const std::string d = choice(o, "--dither", "none", {"none", "fs", "pattern"});
       const BinaryWay way = d == "fs"        ? BinaryWay::Diffusion
                             : d == "pattern" ? BinaryWay::Pattern
                                              : BinaryWay::Threshold;
       // The last argument is fixed at 1.0; unlike reduce, this verb has no option to change it.
       return calc_binary(picture, t, way, 1.0);
     }}};

const RegisterImageOp rotate_op{{"rotate", "--angle A", {"--angle"}, {}, [](RgbImage picture, const Options& o) {
                                   // Whole numbers from -180 to 180, both ends included. Zero is
                                   // accepted and takes the same path as the others.
                                   return rotate(picture, ranged(o, "--angle", -180, 180));
                                 }}};

const RegisterImageOp resize_op{{"resize", "--width W --height H [--lanczos]", {"--width", "--height"},
                                 {"--lanczos"}, [](RgbImage picture, const Options& o) {
                                   // Bounded as the editor's resize: by the pixels an
                                   // opened picture may have, not by each side.
                                   const int w = whole_number_arg(required(o, "--width"), "--width", 1);
                                   // Each side must be at least 1, but neither has an upper limit
                                   // of its own; the two are judged together below.
                                   const int h = whole_number_arg(required(o, "--height"), "--height", 1);
                                   // Checked before resize() is called, so an oversized result is
                                   // refused before any work on it starts. The limit in the
                                   // message is a whole number of millions, rounded down by the
                                   // integer division.
                                   if (picture_too_large(w, h))
                                     throw std::runtime_error("缩放后尺寸 " + std::to_string(w) + " × " +
                                                              std::to_string(h) + " 过大：最多 " +
                                                              std::to_string(MAX_PICTURE_PIXELS / 1'000'000) +
                                                              " 百万像素");
                                   return resize(picture, w, h,
                                                 o.has_flag("--lanczos") ? Resample::Lanczos
                                                                         : Resample::Nearest);
                                 }}};

const RegisterImageOp grey_op{
    {"grey", "", {}, {}, [](RgbImage picture, const Options&) { return to_grey(picture); }}};

const RegisterImageOp filter_op{{"filter", "--name soften|gaussian|sharpen|erode", {"--name"}, {},
                                 [](RgbImage picture, const Options& o) {
                                   const std::string& name = required(o, "--name");
                                   // The lookup decides which names are valid; the list in the
                                   // usage text is not consulted. A filter added to the lookup
                                   // works here at once, but the usage text has to be extended by
                                   // hand.
                                   const auto filter = filter_by_name(name);
                                   if (!filter) throw UsageError{"unknown filter " + name};
                                   return apply_filter(picture, *filter);
                                 }}};

const RegisterImageOp speckles_op{{"speckles", "--threshold N", {"--threshold"}, {},
                                   [](RgbImage picture, const Options& o) {
                                     // Accepts 1 to 20 inclusive, and the option must be given.
                                     return remove_speckles(picture, ranged(o, "--threshold", 1, 20));
                                   }}};

const RegisterImageOp fill_op{
    {"fill-content", "--x0 X --y0 Y --x1 X --y1 Y", {"--x0", "--y0", "--x1", "--y1"}, {},
     [](RgbImage picture, const Options& o) {
       // No lower bound is passed, so judging the rectangle is left to content_aware_fill and its
       // outcome.
       const auto coord = [&](const char* name) { return whole_number_arg(required(o, name), name); };
       // The four are read in this order, so when several are missing the message names the first,
       // starting with --x0.
       const int x0 = coord("--x0"), y0 = coord("--y0"), x1 = coord("--x1"), y1 = coord("--y1");
       // The fill works directly on the lambda's own picture, which is returned only for Filled.
       // The two other outcomes throw, so a failed fill never reaches OUT. A rectangle with x0 =
       // 10 and x1 = 10, for instance, is empty because x1 must be greater than x0.
       switch (content_aware_fill(picture, x0, y0, x1, y1)) {
         case FillOutcome::EmptySelection: throw std::runtime_error("选区为空或不在图片内（x1、y1 须大于 x0、y0）");
         case FillOutcome::NoSurroundings: throw std::runtime_error("选区占满整图，没有周围像素可参考");
         case FillOutcome::Filled: break;
       }
       return picture;
     }}};

}  // namespace
}  // namespace tramelo::cli
