// Text across the line between Qt (QString) and everything below it (UTF-8
// std::string and filesystem paths). Qt 5 reads and writes std::string as
// UTF-8, as the rest of the program keeps its text.
#pragma once

#include <QString>
#include <filesystem>
#include <string>

#include "platform/text.h"

namespace tramelo {

inline QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string us(const QString& text) { return text.toStdString(); }
inline QString qpath(const std::filesystem::path& path) { return qs(platform::path_u8(path)); }

}  // namespace tramelo
