// A picture from the system clipboard's data, bounded like a file: the raw
// bytes of an image format are decoded through `decode_picture` (its size
// checked before decoding); a picture that only comes already decoded is
// checked before it is copied; a list of files gives the first picture file
// that opens.
//
//   std::string error;
//   auto picture = clipboard_picture(QApplication::clipboard()->mimeData(), error);
//   if (!picture) hint(error.empty() ? "剪贴板中没有可用图片" : error);
#pragma once

#include <optional>
#include <string>

#include "imaging/rgb_image.h"

class QMimeData;

namespace tramelo::imaging {

// Absent with an empty `error` when the data holds no picture; absent with
// `error` set when it holds one that cannot be taken (too large, broken).
std::optional<RgbImage> clipboard_picture(const QMimeData* mime, std::string& error);

}  // namespace tramelo::imaging
