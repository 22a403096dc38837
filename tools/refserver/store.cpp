/*
 * Keeps accounts, tokens, sign-in codes, files, versions and transfer tickets in one SQLite
 * database, and file contents as blobs in a directory beside it. The public methods that touch the
 * database take mutex_, and those that need the time read now() beforehand, since it locks too;
 * new_token and the methods ending in _locked expect the lock to be held. An upload passes through
 * request_upload, take_upload_ticket, upload_received and confirm, each of which moves the ticket
 * to its next state. SQL runs through Stmt, which borrows prepared statements from a cache shared
 * by the whole process.
 */
#include "store.h"

#include <sodium.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>

namespace refserver {

namespace fs = std::filesystem;

namespace {

// Statements prepared once per connection and reused: every request runs the
// same few, and preparing them anew was a large share of an upload's time.
// A statement in use by an outer Stmt is prepared afresh for an inner one.
struct CachedStmt {
  // Null until the first successful prepare for this connection and text.
  sqlite3_stmt* stmt = nullptr;
  bool in_use = false;
};
struct StmtCache {
  std::mutex mutex;
  // Keyed by connection and SQL text. A map keeps its elements at fixed addresses, so a Stmt may
  // hold a pointer to its slot while others add slots.
  std::map<std::pair<sqlite3*, std::string>, CachedStmt> slots;
};
StmtCache& stmt_cache() {
  static StmtCache cache;
  return cache;
}

// Finalises the connection's cached statements, before it closes.
void drop_cached_statements(sqlite3* db) {
  auto& cache = stmt_cache();
  std::lock_guard lock(cache.mutex);
  for (auto it = cache.slots.begin(); it != cache.slots.end();) {
    // Only this connection's entries go. No Stmt of the connection may still be alive, since its
    // slot pointer would be left pointing at an erased entry.
    if (it->first.first == db) {
      sqlite3_finalize(it->second.stmt);
      it = cache.slots.erase(it);
    } else {
      ++it;
    }
  }
}

// One prepared statement; binds by position from 1, steps row by row.
class Stmt {
 public:
  // There are three outcomes. A cached statement that is free is borrowed; the first use of a text
  // prepares it and leaves it in the slot; and if the slot's statement is busy, a private one is
  // prepared, slot_ stays null and the destructor finalises it.
  Stmt(sqlite3* db, const char* sql) {
    auto& cache = stmt_cache();
    std::lock_guard lock(cache.mutex);
    // Creates an empty slot for a new text. If the prepare then fails, the slot remains without a
    // statement and the next use tries again.
    auto& slot = cache.slots[{db, sql}];
    if (slot.stmt && !slot.in_use) {
      stmt_ = slot.stmt;
    } else if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
    } else if (!slot.stmt) {
      slot.stmt = stmt_;
    }
    // False just for the private statement, which differs from the one in the slot.
    if (slot.stmt == stmt_) {
      slot.in_use = true;
      slot_ = &slot;
    }
  }
  // Resetting ends the query and releases its hold on the tables; clearing the bindings frees the
  // copied values. Both must happen before in_use turns false, or another thread could borrow the
  // statement in the middle of them.
  ~Stmt() {
    if (!slot_) {
      sqlite3_finalize(stmt_);
      return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    std::lock_guard lock(stmt_cache().mutex);
    slot_->in_use = false;
  }
  // A copy would give back or finalise the same statement twice.
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // Returns the statement so that calls can be chained on a temporary, as in Stmt(db_,
  // "...").bind(1, x).step(), which is given back at the semicolon.
  Stmt& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so callers may bind temporaries such as
    // token_hash(token).
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Stmt& bind(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
  }
  // True while there is a row.
  bool step() {
    // Any result other than a row or the end throws, so callers that ignore the return value of a
    // write still notice its failure.
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("sqlite step: ") +
                             sqlite3_errmsg(sqlite3_db_handle(stmt_)));
  }
  std::int64_t i64(int col) { return sqlite3_column_int64(stmt_, col); }
  double real(int col) { return sqlite3_column_double(stmt_, col); }
  std::string text(int col) {
    // The text is fetched before its length, because fetching may convert the value and the length
    // must be that of the converted form. NULL becomes an empty string.
    const auto* p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  CachedStmt* slot_ = nullptr;  // the cache's slot when the statement is the cached one
};

// A token is kept only as its hash, so the database file alone signs nobody in.
std::string token_hash(const std::string& token) {
  // The hash takes no key or salt, so one token gives the same hash each time and can be found
  // through the table's primary key.
  unsigned char out[32];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  // 32 bytes become 64 hex digits. sodium_bin2hex also writes a closing zero, hence the extra
  // character that is popped off afterwards.
  std::string hex(sizeof out * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), out, sizeof out);
  hex.pop_back();
  return hex;
}

// 1.5 becomes "1970-01-01T00:00:01.500000Z". The fields have fixed widths, so sorting these texts
// sorts by time, which list relies on.
std::string iso_utc(double t) {
  const auto secs = static_cast<std::time_t>(t);
  const int micros = static_cast<int>((t - static_cast<double>(secs)) * 1e6);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
  return buf;
}

const ApiError UNAUTHORIZED{401, "未登录或登录已过期"};
const ApiError NOT_FOUND{404, "文件不存在"};

}  // namespace

// Two lowercase hex digits per byte: 24 bytes give a ticket of 48 characters, in the alphabet that
// the transfer routes match.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                 raw.size());
  hex.pop_back();
  return hex;
}

Store::Store(const fs::path& dir) : blob_dir_(dir / "blobs") {
  // Must run before the other libsodium calls. It returns 1 when the library was already started,
  // so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  // Also creates dir itself if needed, which has to exist before SQLite can put its file there.
  fs::create_directories(blob_dir_);
  const auto db_path = (dir / "refserver.sqlite3").string();
  if (sqlite3_open(db_path.c_str(), &db_) != SQLITE_OK)
    throw std::runtime_error("cannot open " + db_path);
  // The server is the database's only user: holding its lock for good spares
  // the file locking of every transaction.
  exec("PRAGMA locking_mode=EXCLUSIVE");
  // Set after the exclusive locking mode: in that order SQLite keeps the index of the log in its
  // own memory and needs no shared-memory file.
  exec("PRAGMA journal_mode=WAL");
  // WAL with NORMAL keeps the database whole after a crash of this process;
  // only a power cut may lose the last moments, fine for a reference server.
  exec("PRAGMA synchronous=NORMAL");
  exec("PRAGMA foreign_keys=ON");
  exec(R"(CREATE TABLE IF NOT EXISTS users(
          id INTEGER PRIMARY KEY, username TEXT UNIQUE NOT NULL, pw_hash TEXT NOT NULL))");
  exec(R"(CREATE TABLE IF NOT EXISTS tokens(
          hash TEXT PRIMARY KEY, user_id INTEGER NOT NULL, expires REAL NOT NULL))");
  exec(R"(CREATE TABLE IF NOT EXISTS codes(
          phone TEXT PRIMARY KEY, code TEXT NOT NULL, expires REAL NOT NULL,
          sent_at REAL NOT NULL, attempts INTEGER NOT NULL))");
  // A file's id is never given again once the file is deleted: a client that
  // knows a file by its id must see a file uploaded anew as a new file.
  const char* files_table = R"(CREATE TABLE IF NOT EXISTS files(
          id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL, filename TEXT NOT NULL,
          current_version INTEGER NOT NULL DEFAULT 0, file_size INTEGER NOT NULL DEFAULT 0,
          updated_at TEXT NOT NULL DEFAULT '', UNIQUE(user_id, filename)))";
  bool reused_ids = false;
  {
    // sqlite_master keeps the text a table was created with. On a new database there is no row,
    // step returns false and nothing is converted. The block ends the query before the table is
    // changed.
    Stmt q(db_, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'files'");
    reused_ids = q.step() && q.text(0).find("AUTOINCREMENT") == std::string::npos;
  }
  if (reused_ids) {
    // A database of an earlier release: the same rows in a table that never reuses ids.
    exec("BEGIN");
    // Renaming, copying and dropping form one transaction, so a crash half-way leaves the old
    // table as it was.
    exec("ALTER TABLE files RENAME TO files_old");
    exec(files_table);
    // Copies by position: the columns in files_table must stay in the order of the old table. The
    // ids are carried over, so versions and tickets still point to their files.
    exec("INSERT INTO files SELECT * FROM files_old");
    exec("DROP TABLE files_old");
    exec("COMMIT");
  }
  // Creates the table on a new database; after a conversion, or when it is already there, this
  // does nothing.
  exec(files_table);
  exec(R"(CREATE TABLE IF NOT EXISTS versions(
          id INTEGER PRIMARY KEY, file_id INTEGER NOT NULL, version INTEGER NOT NULL,
          size INTEGER NOT NULL, blob TEXT NOT NULL, remark TEXT NOT NULL, created_at TEXT NOT NULL))");
  // The state of an upload ticket goes from open to receiving, received and used, or from
  // receiving straight to used when the quota refuses it. A download ticket goes from open to
  // used.
  exec(R"(CREATE TABLE IF NOT EXISTS tickets(
          id TEXT PRIMARY KEY, kind TEXT NOT NULL, user_id INTEGER NOT NULL,
          file_id INTEGER NOT NULL, blob TEXT NOT NULL, size INTEGER NOT NULL DEFAULT 0,
          expires REAL NOT NULL, state TEXT NOT NULL))");
  // Every file's versions and a user's open uploads are looked up by these;
  // without them each upload scanned every version of every account.
  exec("CREATE INDEX IF NOT EXISTS versions_file ON versions(file_id, version)");
  exec("CREATE INDEX IF NOT EXISTS tickets_user ON tickets(user_id, kind, state)");
  exec("CREATE INDEX IF NOT EXISTS tickets_file ON tickets(file_id)");
  // The storage each account uses, kept as a running total; an account
  // missing here (a database of an earlier release) is summed once.
  exec("CREATE TABLE IF NOT EXISTS usage(user_id INTEGER PRIMARY KEY, used INTEGER NOT NULL)");
  exec("INSERT OR IGNORE INTO usage(user_id, used) SELECT u.id, (SELECT COALESCE(SUM(v.size), 0) "
       "FROM versions v JOIN files f ON f.id = v.file_id WHERE f.user_id = u.id) FROM users u");
}

// The caller holds mutex_. An account without a row counts as 0, as for one created since the
// start that has not confirmed an upload yet.
std::int64_t Store::used_locked(std::int64_t user) {
  Stmt q(db_, "SELECT used FROM usage WHERE user_id = ?1");
  q.bind(1, user);
  return q.step() ? q.i64(0) : 0;
}

// Adds delta to the running total, creating the row if needed, and never goes below 0: 500 with
// -200 gives 300, 100 with -300 gives 0. The caller holds mutex_ and makes the call in the same
// transaction as the change to the versions, so the two cannot drift apart.
void Store::add_used_locked(std::int64_t user, std::int64_t delta) {
  Stmt(db_, "INSERT INTO usage(user_id, used) VALUES(?1, MAX(?2, 0)) "
            "ON CONFLICT(user_id) DO UPDATE SET used = MAX(used + ?2, 0)")
      .bind(1, user)
      .bind(2, delta)
      .step();
}

Store::~Store() {
  // SQLite will not close a connection that still has prepared statements. Entries left behind
  // could also be matched by a later connection that happens to get the same address.
  drop_cached_statements(db_);
  sqlite3_close(db_);
}

void Store::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // Copied before sqlite3_free, as the text belongs to SQLite and has to be released before the
    // throw.
    std::string message = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error("sqlite: " + message);
  }
}

// Seconds since the epoch plus the shift set by advance. Expiry times are compared with this
// clock, so a shift affects them all alike.
double Store::now() const {
  std::lock_guard lock(mutex_);
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
             .count() +
         offset_;
}

void Store::advance(double seconds) {
  std::lock_guard lock(mutex_);
  offset_ += seconds;
}

// Creates the account, or sets a new password if the name exists. The id stays the same, and
// tokens already given out stay valid, as the tokens table is not touched.
void Store::put_user(const std::string& name, const std::string& password) {
  char hash[crypto_pwhash_STRBYTES];
  // The limits are written into the hash text together with the salt, so login can check hashes of
  // either strength whatever cheap_hashes says at that time.
  const auto ops = cheap_hashes ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const auto mem = cheap_hashes ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (crypto_pwhash_str(hash, password.data(), password.size(), ops, mem) != 0)
    throw std::runtime_error("out of memory hashing a password");
  // Taken after the hashing, which is slow and would otherwise hold up every other request.
  std::lock_guard lock(mutex_);
  Stmt(db_, "INSERT INTO users(username, pw_hash) VALUES(?1, ?2) "
            "ON CONFLICT(username) DO UPDATE SET pw_hash = ?2")
      .bind(1, name)
      .bind(2, std::string(hash))
      .step();
}

// The caller holds mutex_, so the time is worked out here rather than by now(), which takes the
// same lock. The plain token exists only in the return value; the table gets its hash.
std::string Store::new_token(std::int64_t user) {
  const auto token = random_hex(32);
  const double t = std::chrono::duration<double>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count() +
                   offset_;
  Stmt(db_, "INSERT INTO tokens(hash, user_id, expires) VALUES(?1, ?2, ?3)")
      .bind(1, token_hash(token))
      .bind(2, user)
      .bind(3, t + token_ttl)
      .step();
  return token;
}

std::string Store::login(const std::string& name, const std::string& password,
                         std::string& username) {
  std::int64_t id = 0;
  // Stays empty for an unknown name, and is empty for an account made by a phone sign-in. Both
  // then fail with the same error as a wrong password.
  std::string hash;
  {
    std::lock_guard lock(mutex_);
    Stmt q(db_, "SELECT id, pw_hash, username FROM users WHERE username = ?1");
    q.bind(1, name);
    if (q.step()) {
      id = q.i64(0);
      hash = q.text(1);
      username = q.text(2);
    }
  }
  // The hash check is slow on purpose; it runs outside the lock.
  const bool ok = !hash.empty() &&
                  crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  if (!ok) throw ApiError{401, "用户名或密码错误"};
  // Locked again for new_token, after the check ran without the lock.
  std::lock_guard lock(mutex_);
  return new_token(id);
}

std::int64_t Store::user_of_token(const std::string& token) {
  const double t = now();
  std::lock_guard lock(mutex_);
  Stmt q(db_, "SELECT user_id, expires FROM tokens WHERE hash = ?1");
  q.bind(1, token_hash(token));
  // The token stops working at the very moment of its expiry. An unknown and an expired token get
  // the same answer.
  if (!q.step() || q.real(1) <= t) throw UNAUTHORIZED;
  return q.i64(0);
}

std::string Store::send_code(const std::string& phone) {
  const double t = now();
  std::lock_guard lock(mutex_);
  {
    Stmt q(db_, "SELECT sent_at FROM codes WHERE phone = ?1");
    q.bind(1, phone);
    // With a code sent at 1000, a request at 1059 is refused and one at 1060 goes through. A
    // number without a row has no wait.
    if (q.step() && t - q.real(0) < 60) throw ApiError{429, "验证码发送过于频繁，请稍后再试"};
  }
  char code[8];
  // Padded to six digits, so 42 becomes "000042"; with the closing zero that takes 7 of the 8
  // bytes.
  std::snprintf(code, sizeof code, "%06u", randombytes_uniform(1000000));
  // Replaces the number's row: an earlier code stops working, and the count of wrong attempts
  // starts again at 0.
  Stmt(db_, "INSERT OR REPLACE INTO codes(phone, code, expires, sent_at, attempts) "
            "VALUES(?1, ?2, ?3, ?4, 0)")
      .bind(1, phone)
      .bind(2, std::string(code))
      .bind(3, t + 300)
      .bind(4, t)
      .step();
  return code;
}

std::string Store::login_code(const std::string& phone, const std::string& code,
                              std::string& username) {
  const double t = now();
  std::lock_guard lock(mutex_);
  const ApiError wrong{401, "验证码错误或已过期"};
  {
    Stmt q(db_, "SELECT code, expires, attempts FROM codes WHERE phone = ?1");
    q.bind(1, phone);
    // No code, an expired one and too many attempts look the same to the caller. The fifth wrong
    // code brings attempts to 5, and from then on even the right one is refused until a new code
    // is sent.
    if (!q.step() || q.real(1) <= t || q.i64(2) >= 5) throw wrong;
    // Lengths first: sodium_memcmp reads as many bytes as it is told from both.
    const auto stored = q.text(0);
    if (code.size() != stored.size() ||
        sodium_memcmp(stored.data(), code.data(), code.size()) != 0) {
      Stmt(db_, "UPDATE codes SET attempts = attempts + 1 WHERE phone = ?1").bind(1, phone).step();
      throw wrong;
    }
  }
  // A code is good for one sign-in; the send rate limit stays with the row.
  Stmt(db_, "UPDATE codes SET expires = 0 WHERE phone = ?1").bind(1, phone).step();
  // An account named by the phone number; it has no password until one is set.
  Stmt(db_, "INSERT OR IGNORE INTO users(username, pw_hash) VALUES(?1, '')").bind(1, phone).step();
  // Looked up by name, because the insert above does nothing when the account already exists and
  // so yields no id.
  Stmt q(db_, "SELECT id FROM users WHERE username = ?1");
  q.bind(1, phone);
  q.step();
  username = phone;
  return new_token(q.i64(0));
}

// Takes the lock itself, so methods that need these figures call it before they lock. A token may
// outlive its account, hence the 401 when the row is missing.
Store::Info Store::user_info(std::int64_t user) {
  std::lock_guard lock(mutex_);
  Info info;
  Stmt q(db_, "SELECT username FROM users WHERE id = ?1");
  q.bind(1, user);
  if (!q.step()) throw UNAUTHORIZED;
  info.username = q.text(0);
  info.storage_used = used_locked(user);
  info.storage_quota = quota;
  return info;
}

std::vector<FileEntry> Store::list(std::int64_t user) {
  std::lock_guard lock(mutex_);
  std::vector<FileEntry> out;
  // A file has version 0 from the upload request until its first confirm; such files are left out.
  // Files changed at the same moment are ordered by the higher id.
  Stmt q(db_, "SELECT id, filename, file_size, current_version, updated_at FROM files "
              "WHERE user_id = ?1 AND current_version > 0 ORDER BY updated_at DESC, id DESC");
  q.bind(1, user);
  while (q.step())
    out.push_back({q.i64(0), q.text(1), q.i64(2), q.i64(3), q.text(4)});
  return out;
}

std::pair<std::int64_t, std::string> Store::request_upload(std::int64_t user,
                                                           const std::string& filename,
                                                           std::int64_t size,
                                                           const std::string& /*tags*/) {
  // An early check that spares the client a hopeless transfer. It reserves nothing;
  // upload_received decides once the bytes are there.
  const Info info = user_info(user);
  // Compared without adding, so a size near the largest number cannot wrap.
  if (size < 0 || size > info.storage_quota - info.storage_used) throw ApiError{403, "存储空间不足"};
  const double t = now();
  std::lock_guard lock(mutex_);
  // An existing name keeps its row, so a second upload under the same name returns the same
  // file_id and becomes the file's next version.
  Stmt(db_, "INSERT OR IGNORE INTO files(user_id, filename) VALUES(?1, ?2)")
      .bind(1, user)
      .bind(2, filename)
      .step();
  Stmt q(db_, "SELECT id FROM files WHERE user_id = ?1 AND filename = ?2");
  q.bind(1, user).bind(2, filename);
  q.step();
  const std::int64_t file_id = q.i64(0);
  const auto ticket = random_hex(24);
  // The ticket stores the announced size, which the upload handler compares with the request's
  // length, and a random blob name, so the user's filename never reaches the disk.
  Stmt(db_, "INSERT INTO tickets(id, kind, user_id, file_id, blob, size, expires, state) "
            "VALUES(?1, 'up', ?2, ?3, ?4, ?5, ?6, 'open')")
      .bind(1, ticket)
      .bind(2, user)
      .bind(3, file_id)
      .bind(4, random_hex(16))
      .bind(5, size)
      .bind(6, t + ticket_ttl)
      .step();
  return {file_id, ticket};
}

std::optional<Ticket> Store::take_upload_ticket(const std::string& ticket) {
  const double t = now();
  std::lock_guard lock(mutex_);
  Stmt q(db_, "SELECT user_id, file_id, blob, expires, size FROM tickets "
              "WHERE id = ?1 AND kind = 'up' AND state = 'open'");
  q.bind(1, ticket);
  // Unknown, already taken and expired tickets all give nullopt.
  if (!q.step() || q.real(3) <= t) return std::nullopt;
  Ticket out{ticket, q.i64(0), q.i64(1), q.text(2), q.i64(4)};
  // Done under the same lock as the query, so of two requests with one ticket only the first gets
  // through.
  Stmt(db_, "UPDATE tickets SET state = 'receiving' WHERE id = ?1").bind(1, ticket).step();
  return out;
}

bool Store::upload_received(const Ticket& ticket, std::int64_t size) {
  std::lock_guard lock(mutex_);
  // The quota counts what arrived, whatever the request announced, together
  // with uploads that arrived and wait for their confirmation.
  Stmt waiting(db_, "SELECT COALESCE(SUM(size), 0) FROM tickets "
                    "WHERE user_id = ?1 AND kind = 'up' AND state = 'received'");
  waiting.bind(1, ticket.user_id);
  waiting.step();
  // With a quota of 1000, 600 used and 300 waiting, 100 bytes fit and 101 are refused. The lock is
  // held from the sum to the update, so two uploads that finish together cannot both claim the
  // same space.
  if (size > quota - used_locked(ticket.user_id) - waiting.i64(0)) {
    // Closes the ticket so that confirm cannot find it. Deleting the blob is left to the caller.
    Stmt(db_, "UPDATE tickets SET state = 'used' WHERE id = ?1").bind(1, ticket.id).step();
    return false;
  }
  // From here on confirm can find the upload, and its real size counts against the quota.
  Stmt(db_, "UPDATE tickets SET state = 'received', size = ?2 WHERE id = ?1")
      .bind(1, ticket.id)
      .bind(2, size)
      .step();
  return true;
}

FileEntry Store::confirm(std::int64_t user, std::int64_t file_id, const std::string& remark) {
  const double t = now();
  std::lock_guard lock(mutex_);
  // If several uploads for the file have arrived, the one requested last is taken.
  Stmt q(db_, "SELECT id, blob, size FROM tickets WHERE kind = 'up' AND state = 'received' "
              "AND user_id = ?1 AND file_id = ?2 ORDER BY rowid DESC LIMIT 1");
  q.bind(1, user).bind(2, file_id);
  if (!q.step()) throw ApiError{400, "文件尚未上传"};
  const auto ticket = q.text(0);
  const auto blob = q.text(1);
  const auto size = q.i64(2);
  FileEntry entry;
  {
    Stmt f(db_, "SELECT filename, current_version FROM files WHERE id = ?1 AND user_id = ?2");
    f.bind(1, file_id).bind(2, user);
    if (!f.step()) throw NOT_FOUND;
    // The first confirm turns version 0 into 1. The same time text goes into the version and the
    // file.
    entry = {file_id, f.text(0), size, f.i64(1) + 1, iso_utc(t)};
  }
  // The new version, the file's row, the ticket and the storage total change together. Should the
  // process die in between, none of it is kept and the upload can still be confirmed.
  exec("BEGIN");
  Stmt(db_, "INSERT INTO versions(file_id, version, size, blob, remark, created_at) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, file_id)
      .bind(2, entry.current_version)
      .bind(3, size)
      .bind(4, blob)
      .bind(5, remark)
      .bind(6, entry.updated_at)
      .step();
  Stmt(db_, "UPDATE files SET current_version = ?2, file_size = ?3, updated_at = ?4 WHERE id = ?1")
      .bind(1, file_id)
      .bind(2, entry.current_version)
      .bind(3, size)
      .bind(4, entry.updated_at)
      .step();
  Stmt(db_, "UPDATE tickets SET state = 'used' WHERE id = ?1").bind(1, ticket).step();
  add_used_locked(user, size);
  exec("COMMIT");
  return entry;
}

std::vector<Store::Version> Store::versions(std::int64_t user, std::int64_t file_id) {
  std::lock_guard lock(mutex_);
  std::vector<Version> out;
  // The join checks the owner: another user's file, an unknown id and a file without a confirmed
  // version all give no rows and thus the same 404.
  Stmt q(db_, "SELECT v.version, v.size, v.created_at, v.remark FROM files f JOIN versions v "
              "ON v.file_id = f.id WHERE f.id = ?1 AND f.user_id = ?2 ORDER BY v.version DESC");
  q.bind(1, file_id).bind(2, user);
  while (q.step()) out.push_back({q.i64(0), q.i64(1), q.text(2), q.text(3)});
  if (out.empty()) throw NOT_FOUND;
  return out;
}

std::string Store::request_download(std::int64_t user, std::int64_t file_id, std::int64_t version) {
  const double t = now();
  std::lock_guard lock(mutex_);
  // Version 3 asks for version 3, while 0 falls back to the file's current one. A version that
  // does not exist gives no row and a 404.
  Stmt q(db_, "SELECT v.blob FROM files f JOIN versions v ON v.file_id = f.id "
              "AND v.version = (CASE WHEN ?3 > 0 THEN ?3 ELSE f.current_version END) "
              "WHERE f.id = ?1 AND f.user_id = ?2");
  q.bind(1, file_id).bind(2, user).bind(3, version);
  if (!q.step()) throw NOT_FOUND;
  const auto ticket = random_hex(24);
  // The ticket holds the blob's name, so a version confirmed after this does not change what the
  // address delivers.
  Stmt(db_, "INSERT INTO tickets(id, kind, user_id, file_id, blob, expires, state) "
            "VALUES(?1, 'down', ?2, ?3, ?4, ?5, 'open')")
      .bind(1, ticket)
      .bind(2, user)
      .bind(3, file_id)
      .bind(4, q.text(0))
      .bind(5, t + ticket_ttl)
      .step();
  return ticket;
}

std::optional<Ticket> Store::take_download_ticket(const std::string& ticket) {
  const double t = now();
  std::lock_guard lock(mutex_);
  Stmt q(db_, "SELECT user_id, file_id, blob, expires FROM tickets "
              "WHERE id = ?1 AND kind = 'down' AND state = 'open'");
  q.bind(1, ticket);
  if (!q.step() || q.real(3) <= t) return std::nullopt;
  Ticket out{ticket, q.i64(0), q.i64(1), q.text(2)};
  // Goes straight to used: a download has no later step that would need the ticket.
  Stmt(db_, "UPDATE tickets SET state = 'used' WHERE id = ?1").bind(1, ticket).step();
  return out;
}

// A file that is not there is no error. A ticket's blob may never have arrived, or was already
// removed after a failed upload.
void Store::drop_blob(const std::string& name) {
  std::error_code ec;
  fs::remove(blob_dir_ / name, ec);
}

int Store::remove(std::int64_t user, std::int64_t file_id) {
  std::lock_guard lock(mutex_);
  {
    // A file that was requested but never confirmed counts as absent, just as in list.
    Stmt f(db_, "SELECT 1 FROM files WHERE id = ?1 AND user_id = ?2 AND current_version > 0");
    f.bind(1, file_id).bind(2, user);
    if (!f.step()) throw NOT_FOUND;
  }
  std::vector<std::string> blobs;
  {
    // The tickets add blobs that were uploaded but not confirmed. A confirmed blob is named in
    // both tables, and UNION returns it once.
    Stmt v(db_, "SELECT blob FROM versions WHERE file_id = ?1 UNION "
                "SELECT blob FROM tickets WHERE file_id = ?1 AND kind = 'up'");
    v.bind(1, file_id);
    while (v.step()) blobs.push_back(v.text(0));
  }
  // The count and the sum have to be read before the rows are deleted.
  Stmt count(db_, "SELECT COUNT(*) FROM versions WHERE file_id = ?1");
  count.bind(1, file_id);
  count.step();
  const int versions = static_cast<int>(count.i64(0));
  Stmt sum(db_, "SELECT COALESCE(SUM(size), 0) FROM versions WHERE file_id = ?1");
  sum.bind(1, file_id);
  sum.step();
  const std::int64_t freed = sum.i64(0);
  exec("BEGIN");
  // Gives back the confirmed versions alone, since uploads still waiting were never added to the
  // total.
  add_used_locked(user, -freed);
  Stmt(db_, "DELETE FROM versions WHERE file_id = ?1").bind(1, file_id).step();
  Stmt(db_, "DELETE FROM tickets WHERE file_id = ?1").bind(1, file_id).step();
  Stmt(db_, "DELETE FROM files WHERE id = ?1").bind(1, file_id).step();
  exec("COMMIT");
  // Only after the commit: a crash at this point leaves stray files behind, whereas the other
  // order could leave versions whose content is gone.
  for (const auto& b : blobs) drop_blob(b);
  return versions;
}

}  // namespace refserver
