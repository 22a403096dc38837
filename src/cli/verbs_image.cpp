// image save IN OUT, image nearest R G B, and the runner behind every
// `image OP IN OUT [options]` verb.
#include <cstdio>
#include <stdexcept>

#include "cli/image_verbs.h"
#include "imaging/fixed_palette.h"
#include "imaging/picture_files.h"

namespace tramelo::cli {

// Runs picture verbs that read one file and write another, and answers a palette lookup.
// RegisterImageOp wraps an operation in a verb whose closure calls run_image_op, which parses the
// options, loads IN, applies the operation, saves OUT and prints the saved size and colours. The
// lookup takes three numbers and bypasses that runner.
int run_image_op(const ImageOp& op, const Args& args) {
  const Options o = parse_options(args, op.value_options, op.flag_options);
  if (o.positional.size() != 2) throw UsageError{"needs IN and OUT"};
  std::string error;
  bool truncated = false;
  auto picture = imaging::load_picture(o.positional[0], error, &truncated);
  if (!picture) return fail("打开失败：" + o.positional[0] + "：" + error);
  // Said beside the result, which stays what a script reads.
  if (truncated) std::fprintf(stderr, "注意：%s 图片数据不完整，已按读到的部分处理\n", o.positional[0].c_str());
  imaging::RgbImage result;
  try {
    // The picture is moved into the operation and must not be used afterwards. OUT has not been
    // written yet, so an operation that throws leaves it as it was.
    result = op.apply(std::move(*picture), o);
  } catch (const std::runtime_error& e) {
    return fail(e.what());
  }
  const auto saved = imaging::save_picture(result, o.positional[1], error);
  if (!saved) return fail("保存失败：" + o.positional[1] + "：" + error);
  print_json(Json{{"width", saved->width}, {"height", saved->height}, {"colors", saved->colors}});
  return EXIT_OK;
}

RegisterImageOp::RegisterImageOp(ImageOp op) {
  // Both strings are built before op is moved into the closure, which then owns it; read later,
  // they would come from a moved-from object.
  const std::string name = "image " + op.op;
  const std::string usage = "IN OUT" + (op.usage.empty() ? std::string() : " " + op.usage);
  Register{Verb{name, usage, [op = std::move(op)](const Args& args) { return run_image_op(op, args); }}};
}

namespace {

// Returns the picture unchanged, so the verb's whole effect is the runner's load and save.
const RegisterImageOp save{{"save", "", {}, {}, [](imaging::RgbImage picture, const Options&) {
                              return picture;
                            }}};

int nearest(const Args& args) {
  if (args.size() != 3) throw UsageError{"needs R G B"};
  int rgb[3];
  for (int i = 0; i < 3; ++i) {
    rgb[i] = whole_number_arg(args[static_cast<std::size_t>(i)], "R G B", 0);
    // Checked before the casts below, where 256 would wrap to 0 and match the wrong colour.
    if (rgb[i] > 255) throw UsageError{"R G B must be at most 255"};
  }
  print_json(Json{{"index", imaging::nearest_palette_index(static_cast<std::uint8_t>(rgb[0]),
                                                           static_cast<std::uint8_t>(rgb[1]),
                                                           static_cast<std::uint8_t>(rgb[2]))}});
  return EXIT_OK;
}
const Register nearest_verb{{"image nearest", "R G B", nearest}};

}  // namespace
}  // namespace tramelo::cli
