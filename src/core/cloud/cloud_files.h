// Single-file operations on the account's cloud file space, used by the cloud
// page directly and by the sync engine. Errors pass to the caller as
// CloudError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cloud_client/cloud_client.h"

namespace tramelo::core {

using cloud_client::CloudClient;
using cloud_client::CloudError;

// The tag and version remark of every backup upload.
inline constexpr const char* BACKUP_TAG = "板子云备份";

struct CloudFile {
  std::int64_t id = 0;
  std::string name;
  std::int64_t size = 0;
  std::int64_t version = 1;
  std::string updated_at;
};

struct CloudQuota {
  std::string username;
  std::int64_t used = 0;
  std::int64_t quota = 0;
};

struct UploadedFile {
  std::int64_t file_id = 0;
  std::string name;
  std::int64_t size = 0;
};

CloudQuota cloud_user_quota(CloudClient& cloud);
// Newest first by "updated_at" text; equal texts keep the server's order.
// Records whose fields do not convert are skipped.
std::vector<CloudFile> cloud_list_files(CloudClient& cloud);
// `cloud_name` empty: the file's own name.
UploadedFile cloud_upload_file(CloudClient& cloud, const std::string& local_path,
                               const std::string& cloud_name = "");
UploadedFile cloud_upload_marker(CloudClient& cloud, const std::string& marker_name);
// Downloads into target_folder joined with the name's components; refuses
// (CloudError, nothing written) a name that would leave the folder.
std::string cloud_download_file(CloudClient& cloud, std::int64_t file_id, const std::string& name,
                                const std::string& target_folder);
void cloud_delete_file(CloudClient& cloud, std::int64_t file_id);

// `folder` joined with the components of a cloud name ("/" and "\" both
// separate); nothing when a component is "..", the name is a root or starts
// with a drive, or nothing is left.
std::optional<std::filesystem::path> join_cloud_name(const std::filesystem::path& folder,
                                                     const std::string& name);

}  // namespace tramelo::core
