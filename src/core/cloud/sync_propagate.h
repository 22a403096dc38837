// The last step of a sync: carrying out the plan, one action at a time, each
// writing its name's journal record as it finishes. A failed action (and one
// a stopped run never reached) leaves the name's previous record, so the
// next sync decides it again from the same state.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "core/cloud/sync_discovery.h"

namespace tramelo::core::detail {

class Propagation {
 public:
  Propagation(CloudClient& cloud, const Discovery& d, SyncJournal& journal, const Progress& progress,
              const SyncLog& log)
      : cloud_(cloud), d_(d), journal_(journal), progress_(progress), log_(log) {}

  // Records what the plan found in agreement and drops names that left
  // both sides, then runs every action in the plan's order.
  void run(const SyncPlan& plan);

  SyncSummary summary;
  bool cancelled_run = false;
  // Names whose deletion the user asked to undo: said so in their log lines.
  std::set<std::string> restored;

  void note(const std::string& symbol, const std::string& name, const std::string& detail) const {
    std::lock_guard lock(mu_);
    if (log_) log_(symbol, name, detail);
  }

 private:
  template <typename Body>
  void act(const char* word, const std::string& name, const char* fail_text, std::size_t cut, Body body);
  // `body(action)` for every action of the list; long lists on several workers.
  template <typename Body>
  void act_all(const std::vector<SyncAction>& list, Body body);

  // Records, reports and counters are shared by the workers: one lock.
  void record(const std::string& name, const ManifestEntry& e) {
    std::lock_guard lock(mu_);
    journal_.put(d_.key, name, e);
  }
  void forget(const std::string& name) {
    std::lock_guard lock(mu_);
    journal_.erase(d_.key, name);
  }
  void count(int SyncSummary::*field) {
    std::lock_guard lock(mu_);
    ++(summary.*field);
  }

  void delete_cloud(const std::string& name);
  void delete_local(const std::string& name);
  void upload(const std::string& name);
  void download(const std::string& name);
  // `base`: the contents the journal last recorded for the name ("" none).
  void conflict(const std::string& name, const std::string& base);
  void compare(const std::string& name);
  void flat(const SyncAction& a);
  void case_rename_cloud(const CaseRename& r);
  void case_rename_local(const CaseRename& r);

  // Uploads a local file under `name`; its journal entry.
  ManifestEntry send(const std::string& name, const std::string& path, std::int64_t mtime);
  // Downloads version `version` (0: the listed one) of the cloud file `name`
  // into the folder as `as`; the journal entry of the bytes written.
  ManifestEntry fetch(const std::string& name, const std::string& as, std::int64_t file_id,
                      std::int64_t version);
  // A free name for a conflict copy of `name` that fits the file system.
  std::string copy_name(const std::string& name) const;
  // Keeps the cloud's `version` of `name` beside the local file as a conflict
  // copy, sent to the cloud too; nothing is kept when its contents equal
  // `same_as`. True when a copy was kept.
  bool keep_cloud_version(const std::string& name, std::int64_t file_id, std::int64_t version,
                          const std::string& same_as, const char* why);
  bool unchanged_since_scan(const std::string& name) const;
  std::string base_of(const std::string& name) const;

  CloudClient& cloud_;
  const Discovery& d_;
  SyncJournal& journal_;
  const Progress& progress_;
  const SyncLog& log_;
  mutable std::recursive_mutex mu_;
  bool stopped_ = false;
  std::size_t done_ = 0, total_ = 0;
  int connection_failures_ = 0;
};

}  // namespace tramelo::core::detail
