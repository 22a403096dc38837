// Compound files on Linux through libgsf.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <mutex>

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
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_;
};

void drop_error(GError* err) {
  if (err) g_error_free(err);
}

Ref<GsfInfile> open_root(const std::string& path) {
  ensure_gsf();
  GError* err = nullptr;
  Ref<GsfInput> input(gsf_input_stdio_new(path.c_str(), &err));
  drop_error(err);
  if (!input) return Ref<GsfInfile>();
  err = nullptr;
  GsfInfile* root = gsf_infile_msole_new(input.get(), &err);
  drop_error(err);
  return Ref<GsfInfile>(root);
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
                                                              std::string_view name) {
  auto root = open_root(path);
  if (!root) return std::nullopt;
  const std::string wanted = ascii_lower(name);
  const int n = gsf_infile_num_children(root.get());
  for (int i = 0; i < n; ++i) {
    const char* child_name = gsf_infile_name_by_index(root.get(), i);
    if (!child_name || ascii_lower(child_name) != wanted) continue;
    Ref<GsfInput> child(gsf_infile_child_by_index(root.get(), i));
    if (!child || !is_stream(child.get())) continue;
    return read_whole(child.get());
  }
  return std::nullopt;
}

std::optional<CompoundStreams> read_compound_streams(const std::string& path) {
  auto root = open_root(path);
  if (!root) return std::nullopt;
  CompoundStreams out;
  const int n = gsf_infile_num_children(root.get());
  for (int i = 0; i < n; ++i) {
    const char* child_name = gsf_infile_name_by_index(root.get(), i);
    Ref<GsfInput> child(gsf_infile_child_by_index(root.get(), i));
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
