// Pattern folders: finding pattern files under a folder, the folders that get
// their own machine sheet, a folder's records, and whether a pattern file has
// been compiled by the CAD. Nothing is cached: every call sees the folder as
// it is at that moment.
#pragma once

#include <string>
#include <vector>

#include "core/patterns/pds_reader.h"

namespace tramelo::core {

// Full paths of every ".pds" file (any letter case) under `folder`, at any
// depth: a folder's own files first, then each subfolder's, each level by
// name (UTF-8 bytes), the same on every system. Folders whose path contains ".pds_backup" are left
// out with everything below them; links to folders are not followed;
// unreadable folders are passed over. Empty when the folder does not exist.
std::vector<std::string> find_pds_files(const std::string& folder);

// The folders that get one sheet each: the root's immediate subfolders (except
// one named exactly ".pds_backup") holding pattern files, by name;
// else the root itself when it holds pattern files; else none.
std::vector<std::string> get_target_folders(const std::string& root);

// The records of every pattern file under the folder, in find_pds_files
// order; files that cannot be read are left out.
std::vector<PdsRecord> parse_folder(const std::string& folder);

// Whether the CAD's compile results sit beside the file: a ".hcd" with the
// same base name, or both a ".cnt" and a ".pat" (names compared in lower case,
// only the last extension removed).
bool check_pds_compiled(const std::string& path);

}  // namespace tramelo::core
