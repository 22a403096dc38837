// Picture verbs of the form `tramelo-cli image OP IN OUT [options]`: read IN
// as the editor opens a picture, apply OP, write OUT as the editor saves (by
// OUT's extension: .bmp through the 256-colour indexed path, .png, .jpg) and
// print {"width", "height", "colors"} of what was written.
//
// A new operation registers itself from its own verbs_image_*.cpp:
//
//   static const RegisterImageOp reduce{{
//       "reduce", "--colors N", {"--colors"}, {},
//       [](imaging::RgbImage picture, const Options& o) {
//         const int n = whole_number_arg(*o.value("--colors"), "--colors", 1);
//         return reduce(std::move(picture), n);
//       }}};
//
// `apply` throws UsageError for bad options and std::runtime_error for a
// handled failure (printed as {"error": ...}, exit 1).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "imaging/rgb_image.h"

namespace tramelo::cli {

struct ImageOp {
  std::string op;       // the word after "image"
  std::string usage;    // the options, for the help text
  std::vector<std::string> value_options;
  std::vector<std::string> flag_options;
  std::function<imaging::RgbImage(imaging::RgbImage, const Options&)> apply;
};

// Registers the verb "image {op}" with the usage "IN OUT {usage}".
struct RegisterImageOp {
  explicit RegisterImageOp(ImageOp op);
};

// The body of every such verb; exposed for verbs that wrap it.
int run_image_op(const ImageOp& op, const Args& args);

}  // namespace tramelo::cli
