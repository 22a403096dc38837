// Checking and unpacking an update package (a zip) before anything of it is
// used: the signature over its exact bytes, then every entry name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo::core {

inline constexpr const char* PACKAGE_SIGNATURE_FAILED = "更新包签名校验失败";

struct PackageCheck {
  bool ok = false;
  std::vector<std::string> entries;  // entry names in archive order
  std::string error;
};

// Why an entry name may not be unpacked: absolute, a ".." part, a ":" in
// any part (a drive letter or a Windows data stream) or an empty part
// (either separator). nullopt when it is safe.
std::optional<std::string> unsafe_entry_reason(std::string_view name);

// Why an entry lies outside the package's one top folder ("wefton/..."):
// nothing of a package may land beside the installed program's folder.
std::optional<std::string> outside_top_folder_reason(std::string_view name);

// Lists the zip's entries; fails on an unreadable archive, an unsafe name,
// an entry outside the top folder or a symbolic link entry (which could
// point the next entry outside).
PackageCheck list_update_package(const std::string& zip_path);

// The whole check: the signature (hex text) over the file's exact bytes under
// `public_key` (hex), then the listing. A package that fails is deleted.
PackageCheck verify_update_package(const std::string& zip_path,
                                   const std::optional<std::string>& signature,
                                   const std::string& public_key);

// Unpacks a package that passed the check into `dir` (created when
// missing), never leaving a half-written folder: the package goes into
// {dir}/wefton.update first, every file checked whole; files of an existing
// {dir}/wefton that the package does not bring are copied in; then the
// folders are swapped by renaming and the old one removed. On any failure
// {dir}/wefton stays as it was and nothing made here remains.
bool unpack_update_package(const std::string& zip_path, const std::string& dir,
                           std::string& error);

}  // namespace tramelo::core
