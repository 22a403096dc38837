// Deciding what one sync does, apart from any file or request, so the rules
// can be read, tested and measured on their own.
//
// For every name in the union of the local names (L), the cloud names (C) and
// the manifest of the last completed sync (M), in ascending code-point order
// (byte order of UTF-8), sizes alone decide:
//
//   L  C  M        two-way ("local")            upload only ("cloud_only")
//   +  -  -        upload                       upload
//   +  -  +        delete the local copy        nothing
//   -  +  -        baseline*, else download     baseline*, else nothing
//   -  +  +        delete the cloud copy        nothing
//   +  +  C=L      record L                     record L
//   +  +  C!=L, M=L  download                   nothing
//   +  +  C!=L, M!=L upload                     upload
//   -  -  +        nothing (leaves the manifest)
//
// * On a first sync (empty manifest) a cloud name without "/" that equals the
//   base name of a local file is a flat copy left by an earlier release: it is
//   recorded with C and counted as skipped, so the next two-way sync removes it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace tramelo::core {

// Cloud name -> size in bytes.
using Manifest = std::map<std::string, std::int64_t>;

enum class SyncMode { Local, CloudOnly };

struct SyncAction {
  std::string name;
  std::int64_t size = 0;  // L for uploads and local deletions, C otherwise
};

struct SyncPlan {
  // Executed in this order, each in name order.
  std::vector<SyncAction> delete_cloud, delete_local, uploads, downloads;
  std::vector<SyncAction> baseline;  // recorded and counted as skipped
  Manifest recorded;                 // what the new manifest holds before any action
  std::size_t total() const {
    return delete_cloud.size() + delete_local.size() + uploads.size() + downloads.size();
  }
};

SyncPlan plan_sync(const Manifest& local, const Manifest& cloud, const Manifest& manifest,
                   const std::unordered_set<std::string>& local_base_names, SyncMode mode);

// Two-way sync never silently empties a side: the server keeps no versions of
// a deleted file. A plan is held when the deletions on one side number at
// least 5 and more than half of that side's names, or when one side is empty
// while the manifest lists 2 or more names and the plan deletes anything.
struct DeletionHold {
  bool held = false;
  std::size_t delete_local = 0;
  std::size_t delete_cloud = 0;
};
DeletionHold check_deletion_hold(const SyncPlan& plan, std::size_t local_count,
                                 std::size_t cloud_count, std::size_t manifest_count);

}  // namespace tramelo::core
