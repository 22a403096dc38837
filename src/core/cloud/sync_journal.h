// What the last sync of each folder left in agreement, one record per cloud
// name, kept in its own SQLite file in the application folder
// ("_internal/sync_journal.db"), apart from config.json.
//
//   std::string error;
//   auto journal = SyncJournal::open(error);       // nothing: say error, sync nothing
//   Manifest m = journal->load(key);               // takes over an old manifest once
//   journal->put(key, "a/b.pds", entry);           // as each action finishes
//
// Each record is written as its action finishes, so a paused or killed sync
// keeps everything it finished. Writes go through SQLite's write-ahead log
// without a flush per record: a crash of the program loses nothing, a power
// cut at most the last records, which the next sync decides afresh by content.
// A folder's manifest that an earlier release kept in config.json's
// "cloud_sync" → "manifests" is copied in on the first load and then removed
// from config.json, which keeps settings only. One connection per object;
// open one per sync.
#pragma once

#include <memory>
#include <string>

#include "core/cloud/sync_plan.h"

struct sqlite3;

namespace tramelo::core {

class SyncJournal {
 public:
  // The journal file; created with its table when missing. Nothing, with
  // `error`, when it cannot be opened.
  static std::unique_ptr<SyncJournal> open(std::string& error);
  ~SyncJournal();
  SyncJournal(const SyncJournal&) = delete;
  SyncJournal& operator=(const SyncJournal&) = delete;

  // The records of one folder (keyed by normalise_sync_path); an old
  // manifest in config.json is taken over first, once.
  Manifest load(const std::string& folder_key);
  // Writes one record; false when the write failed (the next sync then
  // decides that name from its previous record).
  bool put(const std::string& folder_key, const std::string& name, const ManifestEntry& entry);
  bool erase(const std::string& folder_key, const std::string& name);
  // Cloud names this computer cannot hold (names Windows refuses or that
  // would leave the folder): each is reported once, then left alone.
  bool refused(const std::string& folder_key, const std::string& name);
  void mark_refused(const std::string& folder_key, const std::string& name);
  // Forgets a whole folder (its next sync is a first sync, unless config.json
  // still holds an old manifest of it, which is then taken over).
  bool forget(const std::string& folder_key);

  // Runs `body` as one transaction (records written in a burst, such as the
  // names found in agreement at the start of a sync).
  template <typename Body>
  void batch(Body body) {
    begin();
    body();
    commit();
  }

 private:
  explicit SyncJournal(sqlite3* db) : db_(db) {}
  void adopt_config_manifest(const std::string& folder_key);
  bool exec(const char* sql);
  void begin();
  void commit();
  sqlite3* db_ = nullptr;
};

std::string sync_journal_path();

}  // namespace tramelo::core
