// The one way a whole file is written so that a reader never meets half of it:
// bytes go to a temporary file beside the target (a name unique to this
// process and this writer), and `commit()` moves it over the target through
// the platform's `replace_file`, which retries a sharing conflict. Every
// failure, and a destruction without commit, removes the temporary file; the
// old target stays as it was.
//
//   core::AtomicFile file(path);
//   if (!file.open(error)) return false;
//   while (more) if (!file.write(chunk.data(), chunk.size())) break;
//   return file.commit(error);          // error says why, full disk plainly
//
// Before open(), a writer may name the temporary file (a sync engine must
// recognise a leftover of a killed download by its name), make the commit
// durable on the disk first, or give the file a modification time before it
// appears under its name.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tramelo::core {

class AtomicFile {
 public:
  explicit AtomicFile(std::string target_path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The temporary file is <folder>/<prefix><unique><suffix>; without this,
  // "<target name>.tmp-<unique>".
  AtomicFile& temp_name(const std::string& prefix, const std::string& suffix = {});
  // Flush to the disk (fsync) before the move: for files whose loss after a
  // power cut matters more than speed (backups).
  AtomicFile& sync_to_disk() {
    sync_to_disk_ = true;
    return *this;
  }
  // The target's modification time after the commit.
  AtomicFile& modified_time(std::filesystem::file_time_type time) {
    modified_time_ = time;
    return *this;
  }

  // Creates the temporary file; false with `error` set when it cannot.
  bool open(std::string& error);
  // Appends bytes; false once any write failed (the first failure is kept).
  bool write(const char* data, std::size_t size);
  bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  // Flushes, closes and moves the file over the target. False with `error`
  // set when anything failed since open(); the temporary file is gone then.
  bool commit(std::string& error);
  // Drops what was written; the target is untouched.
  void discard();

  bool failed() const { return static_cast<bool>(error_code_); }
  // The first system error met (empty when none, or the failure was not one).
  const std::error_code& error_code() const { return error_code_; }
  const std::filesystem::path& temp_path() const { return temp_; }
  const std::string& target_path() const { return target_; }

 private:
  void fail(int errno_value);
  bool close_stream();

  std::string target_;
  bool sync_to_disk_ = false;
  std::optional<std::filesystem::file_time_type> modified_time_;
  std::filesystem::path temp_;
  std::FILE* file_ = nullptr;
  std::error_code error_code_;
  bool done_ = false;
};

// Why writing failed, in the user's words: a full disk says "磁盘空间不足",
// anything else the system's own message.
std::string write_error_text(const std::error_code& ec);

// A name part unique to this process and call: a random tag of the process
// (the program and tramelo-cli write beside the same files) and a counter.
std::string unique_file_tag();

}  // namespace tramelo::core
