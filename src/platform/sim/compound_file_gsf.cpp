// Compound files on Linux through libgsf.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/compound_file.h"
#include "platform/text.h"

namespace tramelo::platform::detail {

namespace {

void ensure_gsf() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    // A truncated or damaged file is ordinary input here, not a programming
    // error: libgsf's complaints about it would only clutter standard error.
    for (const char* domain : {"libgsf", "libgsf:msole"})
      g_log_set_handler(domain,
                        static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
}

// Owns one GObject reference.
template <typename T>
class Ref {
 public:
  explicit Ref(T* p = nullptr) : p_(p) {}
  ~Ref() {
    if (p_) g_object_unref(p_);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      if (p_) g_object_unref(p_);
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_;
};

void drop_error(GError* err) {
  if (err) g_error_free(err);
}

// Windows error codes, as the shim reports them.
constexpr std::uint32_t FILE_NOT_FOUND = 2;
constexpr std::uint32_t BAD_FORMAT = 11;

// The first eight bytes of every OLE compound file.
constexpr std::uint8_t SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The whole file in one read: the compound-file reader walks the file in
// 512-byte sectors, and reading those from the file one by one costs a seek
// and a read each. Pattern files are small. A file without the signature is
// not read further than it.
std::optional<std::vector<std::uint8_t>> slurp(const std::string& path, std::uint32_t& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  error = FILE_NOT_FOUND;
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      const std::size_t want = done < sizeof SIGNATURE ? sizeof SIGNATURE - done
                                                       : bytes.size() - done;
      const ssize_t got = ::read(fd, bytes.data() + done, std::min(want, bytes.size() - done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // the file shrank: parse what was there
      done += static_cast<std::size_t>(got);
      if (done == sizeof SIGNATURE && std::memcmp(bytes.data(), SIGNATURE, sizeof SIGNATURE) != 0)
        ok = false;
    }
    bytes.resize(done);
    if (done < sizeof SIGNATURE) ok = false;
    error = BAD_FORMAT;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

// An open compound file over the file's bytes, which it borrows.
struct OpenFile {
  std::vector<std::uint8_t> bytes;
  Ref<GsfInfile> root;
};

std::optional<OpenFile> open_root(const std::string& path, std::uint32_t& error) {
  ensure_gsf();
  auto bytes = slurp(path, error);
  if (!bytes || bytes->empty()) return std::nullopt;
  OpenFile f{std::move(*bytes), Ref<GsfInfile>()};
  Ref<GsfInput> input(gsf_input_memory_new(f.bytes.data(), static_cast<gsf_off_t>(f.bytes.size()), FALSE));
  if (!input) return std::nullopt;
  GError* err = nullptr;
  GsfInfile* root = gsf_infile_msole_new(input.get(), &err);
  drop_error(err);
  if (!root) return std::nullopt;
  f.root = Ref<GsfInfile>(root);
  return f;
}

// A child of the root that is a stream (a storage reports its child count).
bool is_stream(GsfInput* child) {
  return !GSF_IS_INFILE(child) || gsf_infile_num_children(GSF_INFILE(child)) < 0;
}

std::optional<std::vector<std::uint8_t>> read_whole(GsfInput* stream) {
  const gsf_off_t size = gsf_input_size(stream);
  if (size < 0) return std::nullopt;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  if (size > 0 && !gsf_input_read(stream, static_cast<std::size_t>(size), out.data()))
    return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_compound_stream(const std::string& path,
                                                              std::string_view name,
                                                              std::uint32_t* error) {
  std::uint32_t why = BAD_FORMAT;
  if (!error) error = &why;
  auto file = open_root(path, *error);
  if (!file) return std::nullopt;
  *error = BAD_FORMAT;  // no such stream, until found
  GsfInfile* root = file->root.get();
  const std::string wanted = ascii_lower(name);
  const int n = gsf_infile_num_children(root);
  for (int i = 0; i < n; ++i) {
    const char* child_name = gsf_infile_name_by_index(root, i);
    if (!child_name || ascii_lower(child_name) != wanted) continue;
    Ref<GsfInput> child(gsf_infile_child_by_index(root, i));
    if (!child || !is_stream(child.get())) continue;
    return read_whole(child.get());
  }
  return std::nullopt;
}

std::optional<CompoundStreams> read_compound_streams(const std::string& path) {
  std::uint32_t error = 0;
  auto file = open_root(path, error);
  if (!file) return std::nullopt;
  GsfInfile* root = file->root.get();
  CompoundStreams out;
  const int n = gsf_infile_num_children(root);
  for (int i = 0; i < n; ++i) {
    const char* child_name = gsf_infile_name_by_index(root, i);
    Ref<GsfInput> child(gsf_infile_child_by_index(root, i));
    if (!child_name || !child || !is_stream(child.get())) continue;
    auto bytes = read_whole(child.get());
    if (!bytes) return std::nullopt;
    out.emplace_back(child_name, std::move(*bytes));
  }
  return out;
}

bool write_compound_file(const std::string& path, const CompoundStreams& streams) {
  ensure_gsf();
  // The stdio sink writes a temporary file beside the target and renames it
  // over the target when closed, so a reader never meets half a file.
  GError* err = nullptr;
  Ref<GsfOutput> sink(gsf_output_stdio_new(path.c_str(), &err));
  drop_error(err);
  if (!sink) return false;
  bool ok = true;
  {
    Ref<GsfOutfile> root(gsf_outfile_msole_new(sink.get()));
    if (!root) return false;
    for (const auto& [name, bytes] : streams) {
      Ref<GsfOutput> child(gsf_outfile_new_child(root.get(), name.c_str(), FALSE));
      if (!child) {
        ok = false;
        break;
      }
      if (!bytes.empty() && !gsf_output_write(child.get(), bytes.size(), bytes.data())) ok = false;
      if (!gsf_output_close(child.get())) ok = false;
      if (!ok) break;
    }
    // A failed stream must not replace the old file: marking the sink as
    // failed makes its close drop the temporary file instead of renaming it.
    if (!ok) gsf_output_set_error(sink.get(), 0, "stream write failed");
    if (!gsf_output_close(GSF_OUTPUT(root.get()))) ok = false;
  }
  if (!gsf_output_is_closed(sink.get()) && !gsf_output_close(sink.get())) ok = false;
  return ok;
}

}  // namespace tramelo::platform::detail
