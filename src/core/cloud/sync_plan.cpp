#include "core/cloud/sync_plan.h"

#include <optional>

namespace tramelo::core {

SyncPlan plan_sync(const Manifest& local, const Manifest& cloud, const Manifest& manifest,
                   const std::unordered_set<std::string>& local_base_names, SyncMode mode) {
  SyncPlan plan;
  const bool first_sync = manifest.empty();
  const bool two_way = mode == SyncMode::Local;
  auto li = local.begin(), ci = cloud.begin(), mi = manifest.begin();
  // A three-way merge of the sorted maps visits the union in name order.
  while (li != local.end() || ci != cloud.end() || mi != manifest.end()) {
    const std::string* name = nullptr;
    for (const auto* it : {li != local.end() ? &li->first : nullptr,
                           ci != cloud.end() ? &ci->first : nullptr,
                           mi != manifest.end() ? &mi->first : nullptr})
      if (it && (!name || *it < *name)) name = it;
    std::optional<std::int64_t> L, C, M;
    const std::string key = *name;
    if (li != local.end() && li->first == key) L = (li++)->second;
    if (ci != cloud.end() && ci->first == key) C = (ci++)->second;
    if (mi != manifest.end() && mi->first == key) M = (mi++)->second;

    if (L && !C) {
      if (!M) plan.uploads.push_back({key, *L});
      else if (two_way) plan.delete_local.push_back({key, *L});
    } else if (!L && C) {
      if (!M) {
        if (first_sync && key.find('/') == std::string::npos && local_base_names.count(key)) {
          plan.baseline.push_back({key, *C});
          plan.recorded[key] = *C;
        } else if (two_way) {
          plan.downloads.push_back({key, *C});
        }
      } else if (two_way) {
        plan.delete_cloud.push_back({key, *C});
      }
    } else if (L && C) {
      if (*C == *L) plan.recorded[key] = *L;
      else if (M && *M == *L) {
        if (two_way) plan.downloads.push_back({key, *C});
      } else {
        plan.uploads.push_back({key, *L});
      }
    }
    // Neither side: the name leaves the manifest.
  }
  return plan;
}

DeletionHold check_deletion_hold(const SyncPlan& plan, std::size_t local_count,
                                 std::size_t cloud_count, std::size_t manifest_count) {
  DeletionHold h;
  h.delete_local = plan.delete_local.size();
  h.delete_cloud = plan.delete_cloud.size();
  if (h.delete_local + h.delete_cloud == 0) return h;
  const auto mass = [](std::size_t deletions, std::size_t side) {
    return deletions >= 5 && deletions * 2 > side;
  };
  const bool side_empty = (local_count == 0 || cloud_count == 0) && manifest_count >= 2;
  h.held = mass(h.delete_local, local_count) || mass(h.delete_cloud, cloud_count) || side_empty;
  return h;
}

}  // namespace tramelo::core
