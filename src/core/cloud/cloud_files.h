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
  std::int64_t size = 0;       // the bytes sent
  std::string hash;            // their content hash (hash_bytes)
  std::int64_t version = 0;    // the version the server made of them; 0 unknown
};

// The content hash the manifest keeps (libsodium's generic hash, hex);
// nothing when the file cannot be read.
std::optional<std::string> hash_file(const std::string& path);
std::string hash_bytes(const std::string& bytes);

CloudQuota cloud_user_quota(CloudClient& cloud);
// Newest first by "updated_at" text; equal texts keep the server's order.
// Records whose fields do not convert are skipped.
std::vector<CloudFile> cloud_list_files(CloudClient& cloud);
// `cloud_name` empty: the file's own name.
UploadedFile cloud_upload_file(CloudClient& cloud, const std::string& local_path,
                               const std::string& cloud_name = "");
UploadedFile cloud_upload_marker(CloudClient& cloud, const std::string& marker_name);
// Downloads into target_folder joined with the name's components; refuses
// (CloudError, nothing written) a name that would leave the folder or that
// Windows cannot hold. Folders made for a download that failed are removed.
// `version` > 0 fetches that version instead of the current one.
std::string cloud_download_file(CloudClient& cloud, std::int64_t file_id, const std::string& name,
                                const std::string& target_folder, std::int64_t version = 0);

struct CloudVersion {
  std::int64_t version = 0;
  std::int64_t size = 0;
  std::string created_at;
};
// Every version the cloud keeps of a file, newest first.
std::vector<CloudVersion> cloud_list_versions(CloudClient& cloud, std::int64_t file_id);
// The readers of the server's answers behind the three calls above (the
// fuzzers drive them with arbitrary JSON): user info, file list, version list.
CloudQuota cloud_quota_from_answer(const cloud_client::Json& info);
std::vector<CloudFile> cloud_files_from_answer(const cloud_client::Json& answer);
std::vector<CloudVersion> cloud_versions_from_answer(const cloud_client::Json& answer);
// Makes `version` the newest again: its bytes are uploaded under `name` as a new version.
UploadedFile cloud_restore_version(CloudClient& cloud, std::int64_t file_id, const std::string& name,
                                   std::int64_t version);
void cloud_delete_file(CloudClient& cloud, std::int64_t file_id);

// Whether a folder on the way from `folder` to the name, or the name itself,
// is a link (or cannot be inspected): nothing is written or deleted there.
bool crosses_link(const std::filesystem::path& folder, const std::string& name);

// "a/b.pds" -> "a/b (冲突副本 {origin} {when}).pds"; `when` as "2026-12-16 11-30".
// A last part that would be too long loses characters at the end of its stem
// (the marker and the extension stay); where even that cannot fit, the name
// stays too long and a download under it says so.
std::string conflict_copy_name(const std::string& name, const std::string& origin,
                               const std::string& when);

// Whether a part of the name is longer than a file system takes: 255 units
// of its own encoding (UTF-16 on Windows, bytes elsewhere).
bool name_too_long(const std::string& name);

// `folder` joined with the components of a cloud name ("/" and "\" both
// separate); nothing when the name is a root, nothing is left, or any
// component is "..", holds ":" (a drive or an alternate data stream) or a
// character Windows refuses, is a reserved device name (CON, NUL, COM1, ...,
// with any extension) or ends in a dot or a blank.
std::optional<std::filesystem::path> join_cloud_name(const std::filesystem::path& folder,
                                                     const std::string& name);

}  // namespace tramelo::core
