/*
 * Moves single files between disk and the account's cloud space and turns the server's JSON
 * answers into plain structs. An upload asks for a ticket, sends the bytes while hashing them,
 * then confirms; a download first maps the cloud name to a local path, then asks for an address
 * and fetches. Restoring an old version chains the two through a scratch folder. The readers
 * tolerate odd fields and records, whereas transfers report trouble by throwing. Name checks work
 * on single path components, since a cloud name may contain folders.
 */
#include "core/cloud/cloud_files.h"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string_view>

#include "core/config/fs_util.h"
#include "core/config/json_number.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;

namespace {

// Absent and null give the fallback, while a value that is present but unusable throws, so callers
// can tell the two apart. A string such as "42" is read as 42; stoll throws by itself on text
// without a leading number or beyond 64 bits.
std::int64_t int_or(const cloud_client::Json& j, const char* key, std::int64_t fallback) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return fallback;
  if (it->is_number()) {
    // A float beyond 64 bits, or an integer beyond them, counts as no number.
    if (const auto n = core::whole_number<std::int64_t>(*it)) return *n;
    throw std::invalid_argument(key);
  }
  if (it->is_string()) return std::stoll(it->get<std::string>());
  throw std::invalid_argument(key);
}

// The records of an answer's "items" list, read by `read` (nullopt: left
// out); a record that is no object, or whose fields do not convert, is
// skipped. A list answer without items is empty.
template <typename T, typename Read>
std::vector<T> read_items(const cloud_client::Json& answer, Read read) {
  std::vector<T> out;
  const auto items = answer.find("items");
  if (items == answer.end() || !items->is_array()) return out;
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    // The try sits inside the loop so that a throwing field costs one record and not the whole
    // list.
    try {
      if (std::optional<T> record = read(item)) out.push_back(std::move(*record));
    } catch (const std::exception&) {
      // skipped
    }
  }
  return out;
}

// `value` throws on anything but an object; read_items has checked that before its reader gets
// here.
std::string text_or_empty(const cloud_client::Json& item, const char* key) {
  const auto value = item.value(key, cloud_client::Json());
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

namespace {

// Finishes the state, which must be initialised again before further use. The text buffer needs
// two digits per byte and one place for the terminating zero.
std::string hex_of(crypto_generichash_state& state) {
  unsigned char out[crypto_generichash_BYTES];
  crypto_generichash_final(&state, out, sizeof out);
  char hex[sizeof out * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

}  // namespace

std::optional<std::string> hash_file(const std::string& path) {
  std::ifstream in(platform::u8path(path), std::ios::binary);
  if (!in) return std::nullopt;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
  std::string buffer(1 << 16, '\0');
  // The last read usually hits the end and sets the fail flag, yet gcount still tells how many
  // bytes arrived, so they are hashed before the loop condition ends it. A file of 100000 bytes
  // gives 65536, then 34464.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = in.gcount();
    if (n > 0)
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(n));
  }
  // Reaching the end sets eof and fail but not bad; bad means a real read error, and a hash of
  // part of the file must not pass for the whole.
  if (in.bad()) return std::nullopt;
  return hex_of(state);
}

// Uses the same length and no key, as hash_file does, so equal content gives equal text whether it
// came from disk or memory.
std::string hash_bytes(const std::string& bytes) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
  return hex_of(state);
}

CloudQuota cloud_user_quota(CloudClient& cloud) { return cloud_quota_from_answer(cloud.user_info()); }

CloudQuota cloud_quota_from_answer(const cloud_client::Json& info) {
  CloudQuota q;
  if (!info.is_object()) return q;  // a list or a bare value says nothing
  // The lookup with a default comes first because operator[] on a const object requires the key to
  // exist.
  q.username = info.value("username", cloud_client::Json()).is_string()
                   ? info["username"].get<std::string>()
                   : std::string();
  // The fields are assigned one at a time: when `storage_quota` does not convert, `used` keeps the
  // value already read.
  try {
    q.used = int_or(info, "storage_used", 0);
    q.quota = int_or(info, "storage_quota", 0);
  } catch (const std::exception&) {
    // Values that do not read as numbers count as absent.
  }
  return q;
}

std::vector<CloudFile> cloud_list_files(CloudClient& cloud) {
  return cloud_files_from_answer(cloud.list_patterns());
}

std::vector<CloudFile> cloud_files_from_answer(const cloud_client::Json& answer) {
  auto out = read_items<CloudFile>(answer, [](const cloud_client::Json& item) {
    std::optional<CloudFile> f;
    const auto name = item.find("filename");
    if (!item.contains("id") || name == item.end() || !name->is_string()) return f;
    f.emplace();
    f->id = int_or(item, "id", 0);
    f->name = name->get<std::string>();
    f->size = int_or(item, "file_size", 0);
    f->version = int_or(item, "current_version", 1);
    f->updated_at = text_or_empty(item, "updated_at");
    return f;
  });
  // The times are compared as text, which follows time only while they share one format with the
  // largest unit first. Records without a time have an empty string and go last.
  std::stable_sort(out.begin(), out.end(),
                   [](const CloudFile& a, const CloudFile& b) { return a.updated_at > b.updated_at; });
  return out;
}

namespace {

// The three steps of an upload; `put` sends the bytes to the address handed out.
template <typename Put>
UploadedFile upload_with(CloudClient& cloud, const std::string& name, std::int64_t size, Put put) {
  const auto ticket = cloud.request_upload(name, size, BACKUP_TAG);
  const auto url = ticket.value("upload_url", cloud_client::Json());
  if (!url.is_string()) throw CloudError("上传失败：服务器未返回上传地址", 0);
  std::int64_t file_id = 0;
  try {
    file_id = int_or(ticket, "file_id", 0);
  } catch (const std::exception&) {
    throw CloudError("上传失败：服务器未返回文件编号", 0);
  }
  // `put` must return the hash of exactly the bytes sent and throw when sending fails; the throw
  // skips the confirmation below, so an incomplete upload is never confirmed.
  const std::string hash = put(url.get<std::string>());
  const auto confirmed = cloud.confirm_upload(file_id, BACKUP_TAG);
  std::int64_t version = 0;
  // The file is already confirmed here, so an unreadable version must not turn the upload into a
  // failure.
  try {
    version = int_or(confirmed, "current_version", 0);
  } catch (const std::exception&) {
    // A server that does not say leaves the version unknown.
  }
  return {file_id, name, size, hash, version};
}

}  // namespace

UploadedFile cloud_upload_file(CloudClient& cloud, const std::string& local_path,
                               const std::string& cloud_name) {
  const auto native = platform::current().native_path(local_path);
  const auto name = cloud_name.empty() ? platform::path_u8(native.filename()) : cloud_name;
  // The file is read piece by piece while it is sent (memory stays bounded
  // whatever its size); the size announced is the size at opening, and
  // exactly that many bytes are sent and hashed.
  std::error_code ec;
  // The type is checked before opening because some systems let a directory be opened as a stream.
  if (!fs::is_regular_file(native, ec)) throw CloudError("上传连接失败：无法读取文件 " + local_path, 0);
  std::ifstream in(native, std::ios::binary);
  const auto size = fs::file_size(native, ec);
  if (!in || ec) throw CloudError("上传连接失败：无法读取文件 " + local_path, 0);
  return upload_with(cloud, name, static_cast<std::int64_t>(size), [&](const std::string& url) {
    crypto_generichash_state state;
    std::int64_t left = 0;
    // Puts the stream, the hash and the remaining count back to the start together. It is also
    // handed to upload_stream, for sending again from the beginning; if the hash were not reset,
    // it would cover bytes of the earlier try too. clear() comes before seekg because a stream in
    // a failed state does not seek.
    const auto rewind = [&] {
      in.clear();
      in.seekg(0);
      crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
      left = static_cast<std::int64_t>(size);
      return static_cast<bool>(in);
    };
    if (!rewind()) throw CloudError("上传连接失败：无法读取文件 " + local_path, 0);
    // Each call fills at most `max` bytes and returns the count, 0 once everything announced has
    // been given, or -1 on trouble. With a size of 100000 and a max of 65536 the calls return
    // 65536, 34464 and 0. Bytes appended to the file after opening are never read, because `left`
    // limits each read.
    cloud.upload_stream(url, left, [&](char* data, std::size_t max) -> std::int64_t {
      const auto want = static_cast<std::streamsize>(std::min<std::int64_t>(left, static_cast<std::int64_t>(max)));
      if (want == 0) return 0;
      in.read(data, want);
      const auto n = in.gcount();
      if (n <= 0) return -1;  // the file became shorter while it was sent
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(data),
                                static_cast<unsigned long long>(n));
      left -= n;
      return n;
    }, rewind);
    // A remainder means that the hash covers less than the announced size, so the upload is given
    // up before it is confirmed.
    if (left != 0) throw CloudError("上传失败：文件在上传时无法读取或被改动", 0);
    return hex_of(state);
  });
}

// A marker is an empty file that matters by its name alone. It takes the same ticket and
// confirmation steps, with size 0 and the hash of no bytes.
UploadedFile cloud_upload_marker(CloudClient& cloud, const std::string& marker_name) {
  return upload_with(cloud, marker_name, 0, [&](const std::string& url) {
    cloud.upload_to_cos(url, "", std::string());
    return hash_bytes(std::string());
  });
}

namespace {

// A component Windows would take for something else than a plain name.
bool windows_refuses(const std::string& part) {
  // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
  // count as control characters.
  for (unsigned char c : part)
    if (c < 0x20 || std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return true;
  // back() needs a part that is not empty, which join_cloud_name ensures before calling.
  if (part.back() == '.' || part.back() == ' ') return part != ".";
  // Device names stay devices with any extension: "nul.pds" is NUL.
  std::string stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  // Windows ignores case in device names, so the stem is compared in capitals. "nul .txt" is cut
  // to "nul " and then "nul", becomes "NUL" and is refused.
  for (auto& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : devices)
    if (stem == d) return true;
  // Exactly three letters and one digit: "COM1.pds" is refused, "COM10" and "COMA" pass.
  if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
      stem[3] >= '0' && stem[3] <= '9')
    return true;
  return false;
}

}  // namespace

// Builds the path part by part, so nothing is ever resolved upwards. "a//./b.pds" gives
// folder/a/b.pds, since empty and "." parts are dropped; "./" gives nothing because no part
// remains. A leading separator is refused at once, as it would name a root.
std::optional<fs::path> join_cloud_name(const fs::path& folder, const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  fs::path out = folder;
  bool any = false;
  std::size_t start = 0;
  // `start` may equal the size after a trailing separator; that round sees an empty part, finds no
  // further separator and leaves the loop.
  while (start <= name.size()) {
    const auto end = name.find_first_of("/\\", start);
    const auto part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      if (windows_refuses(part)) return std::nullopt;
      out /= platform::u8path(part);
      any = true;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!any) return std::nullopt;
  return out;
}

// Walks down from `folder`, which is itself not examined. A name that cannot be joined counts as
// crossing, so the caller keeps away from it as well.
bool crosses_link(const fs::path& folder, const std::string& name) {
  const auto target = join_cloud_name(folder, name);
  if (!target) return true;
  fs::path at = folder;
  // lexically_relative compares the text only; resolving the path on disk would follow the very
  // links looked for here.
  for (const auto& part : target->lexically_relative(folder)) {
    at /= part;
    std::error_code ec;
    // symlink_status describes the entry itself, where status would follow a link and report its
    // target.
    const auto st = fs::symlink_status(at, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return true;
    // Below the first missing component nothing can exist, so no link can follow. Absence may
    // arrive as an error code or as the file type, hence both tests.
    if (ec || st.type() == fs::file_type::not_found) return false;
    if (fs::is_symlink(st)) return true;
  }
  return false;
}

namespace {

constexpr std::size_t MAX_NAME_UNITS = 255;

// The length is taken after conversion to the system's own encoding: 100 Chinese characters of
// three UTF-8 bytes each are 100 units on Windows but 300 elsewhere, and so too long only there.
bool part_too_long(const std::string& part) {
  return platform::u8path(part).native().size() > MAX_NAME_UNITS;
}

}  // namespace

bool name_too_long(const std::string& name) {
  std::size_t start = 0;
  while (start < name.size()) {
    auto end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (part_too_long(name.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

std::string conflict_copy_name(const std::string& name, const std::string& origin,
                               const std::string& when) {
  const auto slash = name.rfind('/');
  const auto dot = name.rfind('.');
  // The dot must lie in the last part and not at its beginning after a slash. In "a.b/c" the dot
  // at 1 is before the slash at 3, so the name has no extension.
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const auto folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  // For "a/b.pds" the folder is "a/" and the stem "b"; the marker goes between the stem and
  // ".pds".
  auto stem = (has_ext ? name.substr(0, dot) : name).substr(folder.size());
  const auto tail = " (冲突副本 " + origin + " " + when + ")" + (has_ext ? name.substr(dot) : std::string());
  // Whole characters come off the end of the stem until the part fits.
  while (!stem.empty() && part_too_long(stem + tail)) {
    while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
    // The loop above has removed the UTF-8 continuation bytes; this takes the leading byte, or a
    // plain ASCII character, so a character is never cut in half.
    if (!stem.empty()) stem.pop_back();
  }
  return folder + stem + tail;
}

std::string cloud_download_file(CloudClient& cloud, std::int64_t file_id, const std::string& name,
                                const std::string& target_folder, std::int64_t version) {
  // The name is checked before the server is asked, so a refused one costs no request and makes no
  // folder.
  const auto target = join_cloud_name(platform::current().native_path(target_folder), name);
  if (!target) throw CloudError("文件名不安全，已拒绝：" + name, 0);
  const auto answer = cloud.get_download_url(file_id, version);
  const auto url = answer.value("download_url", cloud_client::Json());
  if (!url.is_string()) throw CloudError("下载失败：服务器未返回下载地址", 0);
  // The highest folder this download makes, removed again when it fails.
  fs::path made;
  std::error_code ec;
  // Climbs from the target's folder while folders are missing. For /d/a/b/f.pds with only /d
  // present, `made` becomes /d/a/b and then /d/a. It stays empty when the folder already exists. A
  // root is its own parent, which would otherwise keep the loop going.
  for (auto p = target->parent_path(); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    made = p;
    if (p == p.parent_path()) break;
  }
  fs::create_directories(target->parent_path(), ec);
  try {
    return cloud.download_file(url.get<std::string>(), platform::path_u8(*target));
  } catch (const CloudError&) {
    if (!made.empty()) {
      // Goes from the deepest folder up to `made` and not beyond, so folders that were there
      // before stay. It stops at the first one that is not empty or cannot be removed, since its
      // parents then hold something too.
      for (auto p = target->parent_path();; p = p.parent_path()) {
        if (!fs::is_empty(p, ec) || ec || !fs::remove(p, ec)) break;
        if (p == made) break;
      }
    }
    throw;
  }
}

void cloud_delete_file(CloudClient& cloud, std::int64_t file_id) { cloud.delete_pattern(file_id); }

std::vector<CloudVersion> cloud_list_versions(CloudClient& cloud, std::int64_t file_id) {
  return cloud_versions_from_answer(cloud.list_versions(file_id));
}

std::vector<CloudVersion> cloud_versions_from_answer(const cloud_client::Json& answer) {
  auto out = read_items<CloudVersion>(answer, [](const cloud_client::Json& item) {
    std::optional<CloudVersion> v(std::in_place);
    v->version = int_or(item, "version", 0);
    v->size = int_or(item, "file_size", 0);
    v->created_at = text_or_empty(item, "created_at");
    // Also drops records without a version, as the fallback above is 0.
    if (v->version <= 0) v.reset();
    return v;
  });
  // Compared as numbers, so version 10 comes before 9.
  std::stable_sort(out.begin(), out.end(),
                   [](const CloudVersion& a, const CloudVersion& b) { return a.version > b.version; });
  return out;
}

UploadedFile cloud_restore_version(CloudClient& cloud, std::int64_t file_id, const std::string& name,
                                   std::int64_t version) {
  std::error_code ec;
  // The folder name is made from a hash because the cloud name may contain separators or
  // characters a folder cannot have; twelve hex digits keep it short.
  const auto scratch = fs::temp_directory_path(ec) /
                       platform::u8path("tramelo-restore-" + hash_bytes(name + std::to_string(version) +
                                                                         std::to_string(file_id)).substr(0, 12));
  fs::create_directories(scratch, ec);
  // A destructor does the removal so that the scratch folder goes away after a failed download or
  // upload as well. Its error code keeps it from throwing while another exception is under way.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(dir, e);
    }
  } cleanup{scratch};
  // The plain name "restore" is enough on disk, and old bytes can be fetched even when the cloud
  // name would be refused locally. The real name returns with the upload below.
  const auto path = cloud_download_file(cloud, file_id, "restore", platform::path_u8(scratch), version);
  return cloud_upload_file(cloud, path, name);
}

}  // namespace tramelo::core
