// The reference server's state: one SQLite file (accounts, tokens, text-message
// codes, files with their versions, one-time transfer tickets) and the blobs
// on disk beside it. All calls are serialised by one lock; blob bytes are read
// and written by the caller outside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace refserver {

// An answer the routes turn into {"detail": text} with this status.
struct ApiError {
  int status;
  std::string detail;
};

struct FileEntry {
  std::int64_t id = 0;
  std::string filename;
  std::int64_t file_size = 0;
  std::int64_t current_version = 0;
  std::string updated_at;
};

struct Ticket {
  std::string id;
  std::int64_t user_id = 0;
  std::int64_t file_id = 0;
  std::string blob;  // blob file name under blobs/
  std::int64_t announced = 0;  // upload tickets: the size the request announced
};

class Store {
 public:
  // Opens (or creates) DIR/refserver.sqlite3 and DIR/blobs.
  explicit Store(const std::filesystem::path& dir);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& blob_dir() const { return blob_dir_; }

  // Seconds since the epoch; tests move it forward with advance().
  double now() const;
  void advance(double seconds);

  // Creates the account or resets its password.
  void put_user(const std::string& name, const std::string& password);
  // A new bearer token, or ApiError 401.
  std::string login(const std::string& name, const std::string& password, std::string& username);
  // The user a token belongs to, or ApiError 401.
  std::int64_t user_of_token(const std::string& token);
  // Makes and returns a fresh code for the phone (rate-limited).
  std::string send_code(const std::string& phone);
  std::string login_code(const std::string& phone, const std::string& code, std::string& username);

  struct Info {
    std::string username;
    std::int64_t storage_used = 0;
    std::int64_t storage_quota = 0;
  };
  Info user_info(std::int64_t user);

  std::vector<FileEntry> list(std::int64_t user);
  // Reserves an upload of a name: returns the file's id and a one-time ticket.
  std::pair<std::int64_t, std::string> request_upload(std::int64_t user, const std::string& filename,
                                                      std::int64_t size, const std::string& tags);
  // The open upload ticket (unused, unexpired), consumed by this call.
  std::optional<Ticket> take_upload_ticket(const std::string& ticket);
  // Bytes of the ticket arrived and lie in blob_dir()/blob. False (the
  // ticket spent, the caller drops the blob) when they exceed the quota.
  bool upload_received(const Ticket& ticket, std::int64_t size);
  FileEntry confirm(std::int64_t user, std::int64_t file_id, const std::string& remark);
  // A one-time ticket for the current version, or for `version` when given.
  std::string request_download(std::int64_t user, std::int64_t file_id, std::int64_t version = 0);
  struct Version {
    std::int64_t version = 0;
    std::int64_t size = 0;
    std::string created_at;
    std::string remark;
  };
  // Every version the file keeps, newest first.
  std::vector<Version> versions(std::int64_t user, std::int64_t file_id);
  std::optional<Ticket> take_download_ticket(const std::string& ticket);
  // Removes the file with every version; returns how many versions went.
  int remove(std::int64_t user, std::int64_t file_id);

  std::int64_t quota = 1LL << 30;
  double token_ttl = 7 * 24 * 3600.0;
  double ticket_ttl = 300.0;
  // Tests start many servers: the cheapest password hash libsodium allows.
  bool cheap_hashes = false;

 private:
  void exec(const char* sql);
  std::string new_token(std::int64_t user);
  void drop_blob(const std::string& name);
  // The running total of an account's stored versions (under mutex_).
  std::int64_t used_locked(std::int64_t user);
  void add_used_locked(std::int64_t user, std::int64_t delta);

  std::filesystem::path blob_dir_;
  sqlite3* db_ = nullptr;
  mutable std::mutex mutex_;
  double offset_ = 0;
};

// Random lowercase hex of `bytes` random bytes.
std::string random_hex(std::size_t bytes);

}  // namespace refserver
