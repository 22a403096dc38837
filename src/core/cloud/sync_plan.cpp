/*
 * Compares each name's local, cloud and journal state and sorts it into the lists of a SyncPlan,
 * changing neither side. plan_sync first pairs up renames that change letter case alone, then
 * merges the three maps by name; the journal record shows which side changed since the last
 * agreement. Downloads of names absent locally pass through case_clash, whose map grows with each
 * accepted name. check_deletion_hold judges a finished plan's deletions against the size of each
 * side.
 */
#include "core/cloud/sync_plan.h"

#include <unordered_set>

namespace tramelo::core {

namespace {

bool is_marker(const std::string& name) { return !name.empty() && name.back() == '/'; }

// Folded names of every folder on the way to `name` and of the name itself,
// each mapped to its real spelling.
using CaseMap = std::unordered_map<std::string, std::string>;

void add_spellings(CaseMap& map, const std::string& name) {
  // emplace keeps the first spelling seen. "a/b/c.pds" adds "a", "a/b" and the whole name.
  for (std::size_t i = name.find('/'); i != std::string::npos; i = name.find('/', i + 1))
    map.emplace(fold_case(name.substr(0, i)), name.substr(0, i));
  const auto whole = is_marker(name) ? name.substr(0, name.size() - 1) : name;
  if (!whole.empty()) map.emplace(fold_case(whole), whole);
}

// The spelling `name` (or a folder on its way) would land on, when it differs.
std::optional<std::string> case_clash(const CaseMap& map, const std::string& name) {
  const auto check = [&](const std::string& part) -> std::optional<std::string> {
    const auto it = map.find(fold_case(part));
    if (it != map.end() && it->second != part) return it->second;
    return std::nullopt;
  };
  for (std::size_t i = name.find('/'); i != std::string::npos; i = name.find('/', i + 1))
    if (auto other = check(name.substr(0, i))) return other;
  const auto whole = is_marker(name) ? name.substr(0, name.size() - 1) : name;
  return whole.empty() ? std::nullopt : check(whole);
}

}  // namespace

std::string fold_case(const std::string& name) {
  std::string out = name;
  // Just ASCII letters fold; the bytes of other UTF-8 characters stay, so case pairs outside ASCII
  // count as different names.
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

SyncPlan plan_sync(const PlanInputs& in) {
  SyncPlan plan;
  const bool first_sync = in.manifest.empty();
  const bool two_way = in.mode == SyncMode::Local;
  CaseMap spellings;
  for (const auto& [name, _] : in.local) add_spellings(spellings, name);

  const auto download = [&](const std::string& name, std::int64_t size) {
    if (auto other = case_clash(spellings, name)) {
      plan.case_collisions.push_back({name, *other});
      return false;
    }
    add_spellings(spellings, name);
    plan.downloads.push_back({name, size});
    return true;
  };

  // Case-only renames, matched through the journal's spelling of the name.
  std::unordered_set<std::string> renamed;
  if (two_way && !first_sync) {
    std::unordered_map<std::string, std::string> journal_spelling;
    std::unordered_set<std::string> ambiguous;
    for (const auto& [name, _] : in.manifest)
      if (!journal_spelling.emplace(fold_case(name), name).second) ambiguous.insert(fold_case(name));
    const auto old_spelling = [&](const std::string& name) -> const std::string* {
      const auto folded = fold_case(name);
      const auto it = journal_spelling.find(folded);
      if (it == journal_spelling.end() || ambiguous.count(folded) || it->second == name ||
          renamed.count(it->second))
        return nullptr;
      return &it->second;
    };
    for (const auto& [name, _] : in.local) {
      if (in.cloud.count(name) || in.manifest.count(name)) continue;
      const auto* old = old_spelling(name);
      // The old name must be gone here and still be in the cloud: journal and cloud "plan.pds"
      // with local "Plan.pds" gives a rename with local_changed_spelling true.
      if (!old || in.local.count(*old) || !in.cloud.count(*old)) continue;
      if (in.left_alone && (in.left_alone(*old) || in.left_alone(name))) continue;
      const auto& c = in.cloud.at(*old);
      const auto& m = in.manifest.at(*old);
      // An id or version of 0 in the record means unknown: the id check is passed over, and the
      // size stands in for the version. If the cloud file changed meanwhile, both names are left
      // to the merge below.
      const bool cloud_same = (m.file_id == 0 || c.id == m.file_id) &&
                              (m.version != 0 ? c.version == m.version : c.size == m.size);
      if (!cloud_same) continue;
      plan.case_renames.push_back({*old, name, true});
      renamed.insert(*old);
      renamed.insert(name);
    }
    for (const auto& [name, _] : in.cloud) {
      if (in.local.count(name) || in.manifest.count(name) || renamed.count(name)) continue;
      const auto* old = old_spelling(name);
      if (!old || in.cloud.count(*old) || !in.local.count(*old)) continue;
      if (in.left_alone && (in.left_alone(*old) || in.left_alone(name))) continue;
      plan.case_renames.push_back({*old, name, false});
      renamed.insert(*old);
      renamed.insert(name);
    }
    // Folders renamed on the cloud's side take the new spelling here too.
    for (const auto& r : plan.case_renames)
      if (!r.local_changed_spelling) {
        // Overwrites, where emplace would keep the old spelling: after "a/x" became "A/x", a
        // download of "A/y" must not clash with "a".
        CaseMap fresh;
        add_spellings(fresh, r.to);
        for (auto& [folded, spelling] : fresh) spellings[folded] = spelling;
      }
  }

  auto li = in.local.begin();
  auto ci = in.cloud.begin();
  auto mi = in.manifest.begin();
  // A three-way merge of the sorted maps visits the union in name order.
  while (li != in.local.end() || ci != in.cloud.end() || mi != in.manifest.end()) {
    // Picks the smallest of the three front names; just the maps that hold it advance, so local
    // "a", "c" and cloud "b" give a, b, c, each once.
    const std::string* next = nullptr;
    for (const auto* it : {li != in.local.end() ? &li->first : nullptr,
                           ci != in.cloud.end() ? &ci->first : nullptr,
                           mi != in.manifest.end() ? &mi->first : nullptr})
      if (it && (!next || *it < *next)) next = it;
    const std::string key = *next;
    std::optional<LocalState> L;
    std::optional<CloudState> C;
    std::optional<ManifestEntry> M;
    if (li != in.local.end() && li->first == key) L = (li++)->second;
    if (ci != in.cloud.end() && ci->first == key) C = (ci++)->second;
    if (mi != in.manifest.end() && mi->first == key) M = (mi++)->second;

    if (renamed.count(key)) continue;
    if (in.left_alone && in.left_alone(key)) {
      // The record is carried over unchanged, so once the name is no longer left alone it is
      // judged against the same state.
      if (M) plan.recorded[key] = *M;
      continue;
    }
    const bool marker = is_marker(key);

    // The local side against the manifest; the hash is computed only when the
    // size is equal and the modification time moved.
    std::string hash;
    bool unreadable = false;
    // Needs L and M. Sets hash and unreadable as it goes, so both are read only after the call.
    // With size and time equal the old hash is reused without reading the file.
    const auto local_changed = [&]() {
      if (marker) return false;
      if (L->size != M->size) return true;
      if (M->mtime != 0 && L->mtime == M->mtime) {
        hash = M->hash;
        return false;
      }
      const auto h = in.local_hash ? in.local_hash(key) : std::nullopt;
      if (!h) {
        unreadable = true;
        return false;
      }
      hash = *h;
      // An entry of an older manifest knows only the size.
      return !M->hash.empty() && *h != M->hash;
    };
    const auto cloud_changed = [&]() {
      if (marker) return false;
      if (M->file_id != 0 && C->id != 0 && C->id != M->file_id) return true;
      return M->version != 0 ? C->version != M->version : C->size != M->size;
    };
    const auto leave_unreadable = [&]() {
      plan.unreadable.push_back(key);
      if (M) plan.recorded[key] = *M;
    };

    if (L && !C) {
      if (!M) {
        plan.uploads.push_back({key, L->size});
      } else if (two_way) {
        // No longer in the cloud: a local edit outlives the deletion and is uploaded, an unchanged
        // file is deleted here.
        const bool changed = local_changed();
        if (unreadable) leave_unreadable();
        else if (changed) plan.uploads.push_back({key, L->size});
        else plan.delete_local.push_back({key, L->size});
      }
    } else if (!L && C) {
      if (!M) {
        bool flat = false;
        // On a first sync, a cloud "b.pds" of 10 bytes that matches a local "a/b.pds" of 10 bytes
        // goes to flats instead of being downloaded.
        if (first_sync && key.find('/') == std::string::npos) {
          const auto it = in.local_by_base.find(key);
          if (it != in.local_by_base.end())
            for (const auto& local_name : it->second)
              if (in.local.at(local_name).size == C->size) flat = true;
        }
        if (flat) plan.flats.push_back({key, C->size});
        else if (two_way) download(key, C->size);
      } else if (two_way) {
        if (cloud_changed()) {
          // A change in the cloud wins over the local deletion; if a case clash stops the
          // download, the old record stays.
          if (!download(key, C->size)) plan.recorded[key] = *M;
        } else {
          plan.delete_cloud.push_back({key, C->size});
        }
      }
    } else if (L && C) {
      if (!M) {
        // Without a record there is no telling who changed: equal sizes are left for a content
        // comparison, unequal ones are a conflict, or an upload when the mode is not two-way.
        if (marker) plan.recorded[key] = {0, 0, "", C->version, C->id};
        else if (L->size == C->size) plan.compares.push_back({key, C->size});
        else if (two_way) plan.conflicts.push_back({key, C->size});
        else plan.uploads.push_back({key, L->size});
        continue;
      }
      const bool lc = local_changed();
      if (unreadable) {
        leave_unreadable();
        continue;
      }
      const bool cc = cloud_changed();
      if (!lc && !cc) {
        // Stores the fresh mtime, so a file that was touched but not edited need not be hashed
        // again next time.
        plan.recorded[key] = {L->size, L->mtime, hash, C->version, C->id};
      } else if (lc && (!cc || !two_way)) {
        plan.uploads.push_back({key, L->size});
      } else if (!lc) {
        if (two_way) plan.downloads.push_back({key, C->size});
        else plan.recorded[key] = *M;
      } else {
        plan.conflicts.push_back({key, C->size});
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
    // 5 deletions on a side of 9 count as mass (10 > 9), 5 of 10 do not; fewer than 5 never do.
    return deletions >= 5 && deletions * 2 > side;
  };
  // An emptied side is held even for fewer deletions: with 2 records and nothing in the cloud, 2
  // local deletions are held.
  const bool side_empty = (local_count == 0 || cloud_count == 0) && manifest_count >= 2;
  h.held = mass(h.delete_local, local_count) || mass(h.delete_cloud, cloud_count) || side_empty;
  return h;
}

}  // namespace tramelo::core
