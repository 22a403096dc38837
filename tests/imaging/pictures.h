// Small pictures for the imaging tests, and Pillow as a second opinion.
#pragma once

#include <initializer_list>
#include <string>

#include "imaging/indexed_image.h"

namespace tramelo::test {

using imaging::Rgb;
using imaging::RgbImage;

// A picture filled with one colour.
RgbImage filled(int width, int height, Rgb colour);
// A picture from rows of letters, each letter a colour of `legend`
// ({'W', white}, {'R', red}, ...).
RgbImage from_rows(std::initializer_list<const char*> rows,
                   std::initializer_list<std::pair<char, Rgb>> legend);
// A deterministic photo-like picture: smooth gradients, soft blobs, fine noise.
RgbImage photo_like(int width, int height, unsigned seed = 1);

// The distinct colours of the picture, ascending.
std::vector<Rgb> colours_of(const RgbImage& picture);

// Runs `statement` with Debian's python3 and Pillow on `input` (as `im`, RGB)
// and returns the picture it leaves in `out`, e.g.
//   pillow(p, "out = im.filter(ImageFilter.MinFilter(3))").
RgbImage pillow(const RgbImage& input, const std::string& statement);

// The largest difference of any channel of two pictures of equal size.
int max_difference(const RgbImage& a, const RgbImage& b);

}  // namespace tramelo::test
