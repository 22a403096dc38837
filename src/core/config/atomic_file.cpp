/*
 * Writes a file through a temporary sibling and renames it over the target once complete. The
 * calls run open, write, commit; the first failure sticks in error_code_, turns later writes into
 * no-ops and surfaces when commit closes the stream. Commit and discard both end by setting done_,
 * so the temporary file is removed at most once and the destructor can call discard
 * unconditionally.
 */
#include "core/config/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>

#include "core/config/fs_util.h"
#include "platform/c_runtime.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;

std::string unique_file_tag() {
  // Built once per process; 64 bits print as 16 hex digits, which with the terminator fill the 17
  // bytes of buf. Successive calls then end in "-0", "-1" and so on.
  static const std::string process_tag = [] {
    std::random_device rd;
    const std::uint64_t v = (std::uint64_t{rd()} << 32) ^ rd() ^
                            static_cast<std::uint64_t>(
                                std::chrono::steady_clock::now().time_since_epoch().count());
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return std::string(buf);
  }();
  static std::atomic<unsigned> counter{0};
  return process_tag + "-" + std::to_string(counter++);
}

std::string write_error_text(const std::error_code& ec) {
  if (platform::is_disk_full(ec)) return "磁盘空间不足";
  return ec.message();
}

AtomicFile::AtomicFile(std::string target_path) : target_(std::move(target_path)) {
  temp_name(platform::path_u8(platform::u8path(target_).filename()) + ".tmp-");
}

AtomicFile& AtomicFile::temp_name(const std::string& prefix, const std::string& suffix) {
  temp_ = platform::u8path(target_).parent_path() / platform::u8path(prefix + unique_file_tag() + suffix);
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::fail(int errno_value) {
  // Falls back to EIO when errno was left at 0, since a zero code would read as success.
  if (!error_code_) error_code_ = std::error_code(errno_value ? errno_value : EIO, std::generic_category());
}

bool AtomicFile::open(std::string& error) {
  errno = 0;
  file_ = platform::open_file_for_writing(temp_);
  if (!file_) {
    fail(errno);
    error = "无法写入 " + platform::path_u8(temp_) + ": " + write_error_text(error_code_);
    return false;
  }
  return true;
}

bool AtomicFile::write(const char* data, std::size_t size) {
  if (!file_ || error_code_) return false;
  errno = 0;
  if (size && std::fwrite(data, 1, size, file_) != size) fail(errno);
  return !error_code_;
}

bool AtomicFile::close_stream() {
  if (!file_) return !error_code_;
  errno = 0;
  // fwrite may only have filled the stdio buffer, so a full disk can first show up here or in
  // fclose.
  if (!error_code_ && std::fflush(file_) != 0) fail(errno);
  if (!error_code_ && sync_to_disk_) {
    if (const int e = platform::flush_file_to_disk(file_)) fail(e);
  }
  // Closes even after an earlier failure, so the handle is not leaked.
  if (std::fclose(file_) != 0 && !error_code_) fail(errno);
  file_ = nullptr;
  return !error_code_;
}

bool AtomicFile::commit(std::string& error) {
  if (done_) {
    error = "文件已提交";
    return false;
  }
  if (!file_ && !error_code_) {
    error = "文件未打开";
    return false;
  }
  if (!close_stream()) {
    error = "无法写入 " + platform::path_u8(temp_) + ": " + write_error_text(error_code_);
    discard();
    return false;
  }
  // Set only after the stream is closed, because a later flush would change the time again.
  if (modified_time_) {
    std::error_code ec;
    fs::last_write_time(temp_, *modified_time_, ec);
    if (ec) {
      error = ec.message();
      discard();
      return false;
    }
  }
  const std::string from = platform::path_u8(temp_);
  bool handled = false;
  bool ok = detail::run_rename_hook(from, target_, error, handled);
  if (!handled) ok = platform::current().replace_file(from, target_, error);
  if (!ok && is_read_only_file(target_)) error = target_ + " 是只读文件，未覆盖";
  if (!ok) {
    discard();
    return false;
  }
  done_ = true;
  return true;
}

void AtomicFile::discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (done_) return;
  // After a successful commit the early return above keeps the destructor from touching the moved
  // file.
  done_ = true;
  std::error_code ec;
  fs::remove(temp_, ec);  // nothing there when open() failed
}

}  // namespace tramelo::core
