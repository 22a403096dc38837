// What a sync changes in the local folder besides writing downloaded files:
// removing the folders a deletion emptied, and renames of letter case only.
#pragma once

#include <filesystem>
#include <string>

namespace tramelo::core::detail {

// Removes the folders above a deleted file while they are empty, up to but
// never including the sync folder `root`.
void remove_empty_parents(std::filesystem::path dir, const std::filesystem::path& root);

// Renames the local `from` to `to` (cloud names below `root` that differ in
// letter case only), folder by folder. Nothing is removed; a failure throws
// CloudError.
void rename_case(const std::filesystem::path& root, const std::string& from, const std::string& to);

}  // namespace tramelo::core::detail
