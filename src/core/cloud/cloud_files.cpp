#include "core/cloud/cloud_files.h"

#include <algorithm>

#include "core/config/fs_util.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;

namespace {

std::int64_t int_or(const cloud_client::Json& j, const char* key, std::int64_t fallback) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return fallback;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
  if (it->is_string()) return std::stoll(it->get<std::string>());
  throw std::invalid_argument(key);
}

}  // namespace

CloudQuota cloud_user_quota(CloudClient& cloud) {
  const auto info = cloud.user_info();
  CloudQuota q;
  q.username = info.value("username", cloud_client::Json()).is_string()
                   ? info["username"].get<std::string>()
                   : std::string();
  try {
    q.used = int_or(info, "storage_used", 0);
    q.quota = int_or(info, "storage_quota", 0);
  } catch (const std::exception&) {
    // Values that do not read as numbers count as absent.
  }
  return q;
}

std::vector<CloudFile> cloud_list_files(CloudClient& cloud) {
  const auto answer = cloud.list_patterns();
  std::vector<CloudFile> out;
  const auto items = answer.find("items");
  if (items == answer.end() || !items->is_array()) return out;
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    try {
      CloudFile f;
      if (!item.contains("id")) continue;
      f.id = int_or(item, "id", 0);
      const auto& name = item.at("filename");
      if (!name.is_string()) continue;
      f.name = name.get<std::string>();
      f.size = int_or(item, "file_size", 0);
      f.version = int_or(item, "current_version", 1);
      const auto updated = item.value("updated_at", cloud_client::Json());
      f.updated_at = updated.is_string() ? updated.get<std::string>() : "";
      out.push_back(std::move(f));
    } catch (const std::exception&) {
      // A record whose fields do not convert is skipped.
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const CloudFile& a, const CloudFile& b) { return a.updated_at > b.updated_at; });
  return out;
}

namespace {

UploadedFile upload_bytes(CloudClient& cloud, const std::string& name, const std::string& bytes) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  const auto ticket = cloud.request_upload(name, size, BACKUP_TAG);
  const auto url = ticket.value("upload_url", cloud_client::Json());
  if (!url.is_string()) throw CloudError("上传失败：服务器未返回上传地址", 0);
  std::int64_t file_id = 0;
  try {
    file_id = int_or(ticket, "file_id", 0);
  } catch (const std::exception&) {
    throw CloudError("上传失败：服务器未返回文件编号", 0);
  }
  cloud.upload_to_cos(url.get<std::string>(), "", bytes);
  cloud.confirm_upload(file_id, BACKUP_TAG);
  return {file_id, name, size};
}

}  // namespace

UploadedFile cloud_upload_file(CloudClient& cloud, const std::string& local_path,
                               const std::string& cloud_name) {
  const auto native = platform::current().native_path(local_path);
  const auto name = cloud_name.empty() ? platform::path_u8(native.filename()) : cloud_name;
  // The bytes are read once, so the size announced is the size sent.
  std::string bytes;
  std::error_code ec;
  if (!fs::is_regular_file(native, ec) || !read_file(platform::path_u8(native), bytes))
    throw CloudError("上传连接失败：无法读取文件 " + local_path, 0);
  return upload_bytes(cloud, name, bytes);
}

UploadedFile cloud_upload_marker(CloudClient& cloud, const std::string& marker_name) {
  return upload_bytes(cloud, marker_name, std::string());
}

std::optional<fs::path> join_cloud_name(const fs::path& folder, const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  fs::path out = folder;
  bool any = false;
  std::size_t start = 0;
  bool first = true;
  while (start <= name.size()) {
    const auto end = name.find_first_of("/\\", start);
    const auto part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return std::nullopt;
    // "C:x" or "C:" would name a drive wherever the name is used on Windows.
    if (first && part.size() >= 2 && part[1] == ':' &&
        ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
      return std::nullopt;
    first = false;
    if (!part.empty() && part != ".") {
      out /= platform::u8path(part);
      any = true;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!any) return std::nullopt;
  return out;
}

std::string cloud_download_file(CloudClient& cloud, std::int64_t file_id, const std::string& name,
                                const std::string& target_folder) {
  const auto target = join_cloud_name(platform::current().native_path(target_folder), name);
  if (!target) throw CloudError("文件名不安全，已拒绝：" + name, 0);
  const auto answer = cloud.get_download_url(file_id);
  const auto url = answer.value("download_url", cloud_client::Json());
  if (!url.is_string()) throw CloudError("下载失败：服务器未返回下载地址", 0);
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  return cloud.download_file(url.get<std::string>(), platform::path_u8(*target));
}

void cloud_delete_file(CloudClient& cloud, std::int64_t file_id) { cloud.delete_pattern(file_id); }

}  // namespace tramelo::core
