// Bicubic resampling of RGB pictures; when shrinking, the filter widens with
// the scale so every source pixel contributes (no aliasing).
#pragma once

#include <QImage>
#include <QSize>

namespace tramelo::imaging {

// `image` converted to RGB888 and resized to exactly `size`.
QImage resize_bicubic(const QImage& image, QSize size);

// The size that fits a w x h picture within `box` keeping its proportions,
// never larger than the picture itself; each side at least 1.
QSize fit_within(QSize picture, QSize box);

}  // namespace tramelo::imaging
