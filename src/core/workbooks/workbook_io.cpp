/*
 * Turns workbooks into bytes and bytes into files. A new workbook is built by libxlsxwriter
 * against a temporary path; closing it makes the library write that file, which is then read back
 * as a string. Saving passes such bytes through an atomic file and words a failure for the user.
 * Making text fit for XML is a separate scan that shares no state with the rest.
 */
#include "core/workbooks/workbook_io.h"

#include "core/config/atomic_file.h"
#include "platform/c_runtime.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include <xlsxwriter.h>

#include "core/config/app_config.h"
#include "core/config/fs_util.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace {

// The address of the static counter and its running value form the name, so successive calls in
// one run get different files.
std::string unique_temp_path() {
  static std::atomic<unsigned> counter{0};
  // Without a platform (a tool run outside the program) the system's own
  // temporary folder serves.
  std::error_code ec;
  std::string dir = platform::has_current() ? platform::current().temp_dir()
                                            : platform::path_u8(std::filesystem::temp_directory_path(ec));
  const auto name = "tramelo-xlsx-" + std::to_string(reinterpret_cast<std::uintptr_t>(&counter)) +
                    "-" + std::to_string(counter++) + ".xlsx";
  return platform::path_u8(platform::u8path(dir) / name);
}

}  // namespace

NewWorkbook::NewWorkbook() : tmp_path_(unique_temp_path()) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_FALSE;
  wb_ = workbook_new_opt(tmp_path_.c_str(), &options);
  if (!wb_) throw WorkbookError("无法创建工作簿: " + tmp_path_);
}

NewWorkbook::~NewWorkbook() {
  if (wb_) workbook_close(wb_);  // an abandoned workbook still frees its memory
  std::error_code ec;
  // Removal follows the close, since closing is what writes the file; the error code keeps a
  // failed removal from throwing out of the destructor.
  std::filesystem::remove(platform::u8path(tmp_path_), ec);
}

std::string NewWorkbook::finish() {
  const lxw_error err = workbook_close(wb_);
  // workbook_close() frees the workbook even when it reports an error, so the pointer is dropped
  // before the throw; the destructor would otherwise close it twice. Call finish() once per
  // object.
  wb_ = nullptr;
  if (err != LXW_NO_ERROR)
    throw WorkbookError(std::string("工作簿写入失败: ") + lxw_strerror(err));
  std::string bytes;
  if (!read_file(tmp_path_, bytes)) throw WorkbookError("工作簿写入失败: " + tmp_path_);
  return bytes;
}

bool save_workbook(const std::string& path, const std::string& bytes, std::string& error) {
  std::string why;
  AtomicFile file(path);
  const bool opened = file.open(why);
  const bool written = opened && file.write(bytes);
  if (written && file.commit(why)) return true;
  // Say the cause that happened: only a workbook whose bytes were all
  // written but could not take the old one's place is likely held open.
  const std::error_code ec = file.error_code();
  std::string cause;
  if (ec && platform::is_disk_full(ec)) cause = "磁盘空间不足";
  else if (is_read_only_file(path)) cause = "文件是只读的，未覆盖";
  else if (!opened) cause = "文件夹无法写入（只读或没有权限）";
  else if (written && !ec) cause = "文件可能正在 Excel 或 WPS 中打开，请关闭后重试";
  error = "无法保存 " + path + "（" + (cause.empty() ? why : cause) + "）";
  // The raw reason is added only behind a known cause; without one it already stands inside the
  // brackets.
  if (!cause.empty() && !why.empty() && !is_read_only_file(path)) error += ": " + why;
  _slog("workbook save FAILED path=" + path + " err=" + why);
  return false;
}

std::string xlsx_safe_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      char buf[8];
      // 0x01 becomes _x0001_: seven characters and the terminator fill buf exactly.
      std::snprintf(buf, sizeof buf, "_x%04X_", c);
      out += buf;
      ++i;
      continue;
    }
    // A literal "_xHHHH_" would be read back as an escape: escape its underscore.
    if (c == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_' &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 4])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 5]))) {
      // Only the underscore is replaced and the scan goes on at the 'x', so "_x0041_" comes out as
      // "_x005F_x0041_".
      out += "_x005F_";
      ++i;
      continue;
    }
    const int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) == 0x80;
    if (ok && len == 3 && c == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE)
      ok = false;  // U+FFFE and U+FFFF are not XML characters
    if (!ok) {
      out += "\xEF\xBF\xBD";
      // One byte is skipped, not the whole sequence: a text cut off after E4 B8 yields two U+FFFD,
      // one for the lead byte and one for the stray continuation.
      ++i;
      continue;
    }
    out.append(s.substr(i, static_cast<std::size_t>(len)));
    i += static_cast<std::size_t>(len);
  }
  return out;
}

}  // namespace tramelo::core
