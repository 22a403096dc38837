/*
 * Keeps per-folder sync records in SQLite: entries holds the agreed state of each name, refused
 * the names already reported, adopted the folders whose config.json manifest has been dealt with.
 * open() makes the connection and tables, and the record methods go through Stmt, which prepares,
 * binds and finalises one statement. load() first runs adopt_config_manifest, so old records are
 * in the table before it is read. Failed statements come back as false or as missing rows, not as
 * exceptions.
 */
#include "core/cloud/sync_journal.h"

#include <sqlite3.h>

#include <filesystem>

#include "core/config/app_config.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;

namespace {

// One prepared statement, values bound by position from 1.
class Stmt {
 public:
  // A failed prepare leaves ok_ false; binds then do nothing and row() and run() return false, so
  // callers can check just the final result.
  Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so v may go away before the step.
    if (ok_) sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& bind(int i, std::int64_t v) {
    if (ok_) sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // True while there is a row.
  bool row() { return ok_ && sqlite3_step(stmt_) == SQLITE_ROW; }
  // True when the statement ran to its end.
  bool run() { return ok_ && sqlite3_step(stmt_) == SQLITE_DONE; }
  std::int64_t i64(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string text(int col) {
    // Columns count from 0, unlike binds. The text is fetched before its byte count, since the
    // fetch may convert the value; NULL becomes an empty string.
    const auto* p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

// The key (folder, name) is what lets put() replace a record instead of adding a second one.
constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS entries ("
    " folder TEXT NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL,"
    " hash TEXT NOT NULL, version INTEGER NOT NULL, file_id INTEGER NOT NULL,"
    " PRIMARY KEY (folder, name)) WITHOUT ROWID;"
    // Folders whose old config.json manifest was taken over (or that had none).
    "CREATE TABLE IF NOT EXISTS adopted (folder TEXT PRIMARY KEY) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS refused ("
    " folder TEXT NOT NULL, name TEXT NOT NULL, PRIMARY KEY (folder, name)) WITHOUT ROWID;";

// The manifest an earlier release kept in config.json for the folder.
Manifest config_manifest(const AppConfig& config, const std::string& folder_key) {
  Manifest m;
  try {
    // at() throws when a level is missing, and the catch below then leaves the manifest empty.
    const auto& entries = config.at("cloud_sync").at("manifests").at(folder_key);
    for (const auto& [name, value] : entries.items()) {
      // The oldest releases kept the size alone.
      if (value.is_number_integer()) {
        m[name].size = value.get<std::int64_t>();
      } else if (value.is_object() && value.value("size", AppConfig()).is_number_integer()) {
        // A field that is absent or of the wrong type keeps the entry's default; the null
        // AppConfig() fallback fails the type checks.
        ManifestEntry e;
        e.size = value["size"].get<std::int64_t>();
        if (value.value("mtime", AppConfig()).is_number_integer()) e.mtime = value["mtime"].get<std::int64_t>();
        if (value.value("hash", AppConfig()).is_string()) e.hash = value["hash"].get<std::string>();
        if (value.value("version", AppConfig()).is_number_integer())
          e.version = value["version"].get<std::int64_t>();
        m[name] = e;
      }
    }
  } catch (const AppConfig::exception&) {
    // Missing or malformed: nothing to take over.
  }
  return m;
}

}  // namespace

std::string sync_journal_path() {
  return platform::path_u8(platform::u8path(get_internal_dir()) / "sync_journal.db");
}

std::unique_ptr<SyncJournal> SyncJournal::open(std::string& error) {
  const auto path = sync_journal_path();
  std::error_code ec;
  fs::create_directories(platform::u8path(path).parent_path(), ec);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite can hand back a connection even when opening fails, so the message is copied first
    // and the handle is still closed.
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<SyncJournal> j(new SyncJournal(db));
  // The program and tramelo-cli may open it at once (each sync holds its
  // folder's lock, so they never write the same records).
  sqlite3_busy_timeout(db, 5000);
  j->exec("PRAGMA journal_mode=WAL");
  j->exec("PRAGMA synchronous=NORMAL");
  if (!j->exec(SCHEMA)) {
    error = sqlite3_errmsg(db);
    return nullptr;
  }
  return j;
}

SyncJournal::~SyncJournal() { sqlite3_close(db_); }

bool SyncJournal::exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
// midway through the records.
void SyncJournal::begin() { exec("BEGIN IMMEDIATE"); }
void SyncJournal::commit() {
  // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail.
  if (!exec("COMMIT")) exec("ROLLBACK");
}

void SyncJournal::adopt_config_manifest(const std::string& folder_key) {
  {
    Stmt done(db_, "SELECT 1 FROM adopted WHERE folder = ?");
    if (done.bind(1, folder_key).row()) return;
  }
  const auto old = config_manifest(load_config(), folder_key);
  begin();
  bool ok = true;
  for (const auto& [name, e] : old) ok = put(folder_key, name, e) && ok;
  // The adopted mark shares the records' transaction, so a rollback removes both and the next
  // load() tries again. It is set for an empty manifest too, which spares later loads the config
  // read.
  ok = Stmt(db_, "INSERT OR IGNORE INTO adopted (folder) VALUES (?)").bind(1, folder_key).run() && ok;
  if (!ok) {
    exec("ROLLBACK");
    return;
  }
  commit();
  if (old.empty()) return;
  // Only once the records stand here does config.json lose them.
  update_config([&](AppConfig& config) {
    const auto section = config.find("cloud_sync");
    if (section == config.end() || !section->is_object()) return;
    const auto manifests = section->find("manifests");
    if (manifests == section->end() || !manifests->is_object()) return;
    manifests->erase(folder_key);
    if (manifests->empty()) section->erase("manifests");
  });
}

Manifest SyncJournal::load(const std::string& folder_key) {
  adopt_config_manifest(folder_key);
  Manifest m;
  Stmt q(db_, "SELECT name, size, mtime, hash, version, file_id FROM entries WHERE folder = ?");
  q.bind(1, folder_key);
  while (q.row()) m[q.text(0)] = {q.i64(1), q.i64(2), q.text(3), q.i64(4), q.i64(5)};
  return m;
}

bool SyncJournal::put(const std::string& folder_key, const std::string& name, const ManifestEntry& e) {
  return Stmt(db_,
              "INSERT OR REPLACE INTO entries (folder, name, size, mtime, hash, version, file_id)"
              " VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(1, folder_key)
      .bind(2, name)
      .bind(3, e.size)
      .bind(4, e.mtime)
      .bind(5, e.hash)
      .bind(6, e.version)
      .bind(7, e.file_id)
      .run();
}

bool SyncJournal::erase(const std::string& folder_key, const std::string& name) {
  // Also true when no such record exists, since a DELETE that matches nothing still runs to its
  // end.
  return Stmt(db_, "DELETE FROM entries WHERE folder = ? AND name = ?").bind(1, folder_key).bind(2, name).run();
}

bool SyncJournal::forget(const std::string& folder_key) {
  Stmt(db_, "DELETE FROM refused WHERE folder = ?").bind(1, folder_key).run();
  // A manifest config.json may still hold for it is taken over again.
  Stmt(db_, "DELETE FROM adopted WHERE folder = ?").bind(1, folder_key).run();
  // The result covers this statement alone, not the two deletions before it.
  return Stmt(db_, "DELETE FROM entries WHERE folder = ?").bind(1, folder_key).run();
}

bool SyncJournal::refused(const std::string& folder_key, const std::string& name) {
  // A failed query also gives false, so the name would be treated as not yet reported.
  return Stmt(db_, "SELECT 1 FROM refused WHERE folder = ? AND name = ?").bind(1, folder_key).bind(2, name).row();
}

void SyncJournal::mark_refused(const std::string& folder_key, const std::string& name) {
  Stmt(db_, "INSERT OR IGNORE INTO refused (folder, name) VALUES (?, ?)").bind(1, folder_key).bind(2, name).run();
}

}  // namespace tramelo::core
