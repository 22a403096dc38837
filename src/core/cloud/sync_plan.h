// Deciding what one sync does, apart from any transfer, so the rules can be
// read, tested and measured on their own.
//
// For every name in the union of the local names (L), the cloud names (C) and
// the journal's records (M, what the last sync left in agreement), in
// ascending code-point order (byte order of UTF-8). "changed" compares a side
// with M: the local side by size, then (only when the modification time
// moved) by content hash; the cloud side by its id and version (a file
// deleted and uploaded again has a new id and starts again at version 1), by
// size for records that know neither.
//
//   L  C  M                       two-way ("local")          upload only ("cloud_only")
//   +  -  -                       upload                     upload
//   +  -  +  local unchanged      delete the local copy      nothing
//   +  -  +  local changed        upload (carried back)      nothing
//   -  +  -                       flat copy?*, else download  flat copy?*, else nothing
//   -  +  +  cloud unchanged      delete the cloud copy      nothing
//   -  +  +  cloud changed        download (carried back)    nothing
//   +  +  -  equal sizes          compare contents**         compare contents**
//   +  +  -  sizes differ         conflict                   upload
//   +  +  +  neither changed      record                     record
//   +  +  +  local changed        upload                     upload
//   +  +  +  cloud changed        download                   keep M
//   +  +  +  both changed         conflict                   upload
//   -  -  +                       nothing (leaves the manifest)
//
// A conflict is decided by contents when it is carried out: equal ones are
// recorded, a side still holding M's contents takes the other's, and
// otherwise both are kept: the cloud's version is saved beside the file as a
// conflict copy and both go to both sides. A deletion is carried only to a
// side that is unchanged since the last sync.
// *  On a first sync a cloud name without "/" whose size equals that of a local
//    file of the same base name (lying in a subfolder) may be a flat copy of an
//    earlier release; the engine pairs it only when the contents are equal.
// ** The contents decide: equal ones are recorded, different ones conflict
//    (two-way) or are uploaded (upload only).
// Names the caller marks as left alone (below an unreadable folder or a link,
// or a file that could not be read) have no action; their manifest entry stays.
// A change of letter case only is a rename (two-way): a new local spelling
// whose old one the cloud still holds unchanged, or a new cloud spelling whose
// old one is still here; the other side takes the new spelling.
// Other downloads whose name, or a folder on its way, differs only in letter
// case from a local name or an earlier download are not planned but reported.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tramelo::core {

struct ManifestEntry {
  std::int64_t size = 0;
  std::int64_t mtime = 0;    // local modification time at the last sync; 0 unknown
  std::string hash;          // content hash (hex) at the last sync; empty unknown
  std::int64_t version = 0;  // cloud version at the last sync; 0 unknown
  std::int64_t file_id = 0;  // the cloud file's id at the last sync; 0 unknown
  bool operator==(const ManifestEntry&) const = default;
};
// Cloud name -> state when the last sync left it in agreement (the journal).
using Manifest = std::map<std::string, ManifestEntry>;

struct LocalState {
  std::int64_t size = 0;
  std::int64_t mtime = 0;
};
struct CloudState {
  std::int64_t size = 0;
  std::int64_t version = 0;
  std::int64_t id = 0;
};
using LocalStates = std::map<std::string, LocalState>;
using CloudStates = std::map<std::string, CloudState>;

enum class SyncMode { Local, CloudOnly };

struct SyncAction {
  std::string name;
  std::int64_t size = 0;  // L for uploads and local deletions, C otherwise
};

struct CaseCollision {
  std::string name;   // the cloud name not downloaded
  std::string other;  // the name it would land on
};

// A name whose spelling changed in letter case only (a.pds -> A.pds, or a
// folder on its way) on one side, the other side still holding the old one.
struct CaseRename {
  std::string from, to;
  bool local_changed_spelling = false;  // else the cloud's did
};

struct SyncPlan {
  // Before everything else: both spellings are handled together, so nothing
  // is deleted before the new spelling stands.
  std::vector<CaseRename> case_renames;
  // Executed in this order, each in name order.
  std::vector<SyncAction> delete_cloud, delete_local, uploads, downloads, conflicts;
  std::vector<SyncAction> compares;  // both present without a manifest entry, equal sizes
  std::vector<SyncAction> flats;     // first sync: possible flat copies, size C
  std::vector<CaseCollision> case_collisions;
  std::vector<std::string> unreadable;  // files whose content could not be read for a hash
  Manifest recorded;                    // what the new manifest holds before any action
  std::size_t total() const {
    return case_renames.size() + delete_cloud.size() + delete_local.size() + uploads.size() + downloads.size() +
           conflicts.size() + compares.size() + flats.size();
  }
};

struct PlanInputs {
  LocalStates local;
  CloudStates cloud;
  Manifest manifest;
  // Base name -> local names with that last part.
  std::unordered_map<std::string, std::vector<std::string>> local_by_base;
  SyncMode mode = SyncMode::Local;
  // Names to leave alone on both sides.
  std::function<bool(const std::string&)> left_alone;
  // The content hash of a local file; nothing when it cannot be read.
  std::function<std::optional<std::string>(const std::string&)> local_hash;
};

SyncPlan plan_sync(const PlanInputs& in);

// Letter case folded the way Windows compares file names (ASCII letters).
std::string fold_case(const std::string& name);

// Two-way sync never silently empties a side. A plan is held when the
// deletions on one side number at least 5 and more than half of that side's
// names, or when one side is empty while the manifest lists 2 or more names
// and the plan deletes anything.
struct DeletionHold {
  bool held = false;
  std::size_t delete_local = 0;
  std::size_t delete_cloud = 0;
};
DeletionHold check_deletion_hold(const SyncPlan& plan, std::size_t local_count,
                                 std::size_t cloud_count, std::size_t manifest_count);

}  // namespace tramelo::core
