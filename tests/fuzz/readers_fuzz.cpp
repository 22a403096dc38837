// libFuzzer target over every reader of data from outside the program: files
// other programs, older releases, a crash or a hand may have left, and what a
// server answers. TRAMELO_FUZZ_READER names the reader one run drives:
//
//   config           config.json (the settings, the sync section)
//   compile_journal  the resume journal of a cut compile run
//   activity_log     the compile activity log's lines (a run's records, the dashboard)
//   sync_state       the sync journal's rows and an earlier release's manifest in config.json
//   update_package   an update package's listing and its signature check
//   server_answers   the version check, file list, version list and user info answers
//   picture_headers  the header sizes the editor's picture bounds read
//
// Readers of files get the input as the file's whole content in a simulated
// application folder. A crash, a sanitizer report, a leak or an exception
// that escapes a reader is a finding.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "cloud_client/cloud_client.h"
#include "core/cloud/cloud_files.h"
#include "core/cloud/sync_journal.h"
#include "core/cloud/sync_settings.h"
#include "core/compile/activity_log.h"
#include "core/config/app_config.h"
#include "core/config/fs_util.h"
#include "core/update/package.h"
#include "core/update/signature.h"
#include "core/update/version_check.h"
#include "core/workbench/compile_journal.h"
#include "imaging/picture_probe.h"
#include "platform/text.h"
#include "support/sim_env.h"
#include "support/update_server.h"

namespace fs = std::filesystem;
using namespace tramelo;

namespace {

std::unique_ptr<test::SimEnv> env;
std::string reader;

void put_file(const std::string& path, std::string_view bytes) {
  const auto p = platform::u8path(path);
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The folder key the sync seeds use; other keys are found by mutation.
constexpr const char* SYNC_KEY = "d:/patterns";

void fuzz_config(std::string_view bytes) {
  put_file(core::get_config_path(), bytes);
  (void)core::load_config();
  std::string error;
  (void)core::load_config_checked(error);
  (void)core::get_sync_settings();
}

void fuzz_compile_journal(std::string_view bytes) {
  put_file(core::compile_journal_path(), bytes);
  std::string error;
  if (auto j = core::read_compile_journal(&error)) (void)j->done_count();
}

void fuzz_activity_log(std::string_view bytes) {
  put_file(core::activity_log_path(), bytes);
  (void)core::read_run_activity("run-1", 0);
  (void)core::read_run_activity("run-1", bytes.size() / 2);
  (void)core::get_dashboard_stats(30);
}

// The input is config.json up to the first NUL; what follows are rows of the
// sync journal, each column's storage class and value taken from the bytes,
// as a damaged file or another release might hold them.
void fuzz_sync_state(std::string_view bytes) {
  const auto nul = bytes.find('\0');
  put_file(core::get_config_path(), bytes.substr(0, nul));
  std::string_view rows = nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);
  std::error_code ec;
  fs::remove(platform::u8path(core::sync_journal_path()), ec);
  std::string error;
  auto journal = core::SyncJournal::open(error);
  if (!journal) return;
  sqlite3* db = nullptr;
  if (sqlite3_open(core::sync_journal_path().c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO entries VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &stmt, nullptr);
    while (stmt && rows.size() >= 7) {
      sqlite3_reset(stmt);
      for (int col = 1; col <= 7; ++col) {
        if (rows.empty()) break;  // the row's last columns stay unbound (NULL)
        const unsigned char kind = static_cast<unsigned char>(rows[0]);
        const std::size_t len = std::min<std::size_t>(rows.size() - 1, kind >> 3);
        const std::string_view value = rows.substr(1, len);
        rows.remove_prefix(1 + len);
        std::int64_t number = 0;
        std::memcpy(&number, value.data(), std::min(value.size(), sizeof number));
        double real = 0;
        std::memcpy(&real, value.data(), std::min(value.size(), sizeof real));
        switch (kind & 7) {
          case 0:
            sqlite3_bind_null(stmt, col);
            break;
          case 1:
            sqlite3_bind_int64(stmt, col, number);
            break;
          case 2:
            sqlite3_bind_double(stmt, col, real);
            break;
          case 3:
            sqlite3_bind_blob(stmt, col, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
            break;
          default:
            // The folder column mostly names the key the load asks for.
            if (col == 1 && (kind & 4)) {
              sqlite3_bind_text(stmt, col, SYNC_KEY, -1, SQLITE_STATIC);
            } else {
              sqlite3_bind_text(stmt, col, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
            }
        }
      }
      sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  (void)journal->load(SYNC_KEY);
  (void)journal->refused(SYNC_KEY, "a.pds");
}

// The input is the signature (hex) on its first line, then the package's
// bytes; the listing also reads packages whose signature does not hold.
void fuzz_update_package(std::string_view bytes) {
  const auto newline = bytes.find('\n');
  const std::string signature(bytes.substr(0, newline));
  const std::string_view package = newline == std::string_view::npos ? bytes : bytes.substr(newline + 1);
  const std::string path = platform::path_u8(env->root() / "package.zip");
  put_file(path, package);
  (void)core::list_update_package(path);
  (void)core::from_hex(signature);
  (void)core::verify_update_package(path, signature, core::update_public_key());
}

void fuzz_server_answers(std::string_view bytes) {
  const std::string body(bytes);
  (void)core::parse_version_answer(body, "http://127.0.0.1:8000", "2026.09.23.4");
  const auto answer = cloud_client::parse_answer(body);
  (void)core::cloud_files_from_answer(answer);
  (void)core::cloud_versions_from_answer(answer);
  (void)core::cloud_quota_from_answer(answer);
}

void fuzz_picture_headers(std::string_view bytes) {
  // A copy in its own allocation, so ASan sees the exact end of the data.
  const std::unique_ptr<char[]> copy(new char[bytes.size() + 1]);
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  const std::string_view exact(copy.get(), bytes.size());
  (void)imaging::declared_size(exact);
  (void)imaging::looks_truncated(exact);
}

// --- seeds: what the program and the test fixtures write ------------------

std::string le16(int v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string le32(std::int64_t v) { return le16(int(v & 0xFFFF)) + le16(int((v >> 16) & 0xFFFF)); }
std::string be32(std::int64_t v) {
  return {char((v >> 24) & 0xFF), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}
std::string gif(int w, int h) {
  return "GIF89a" + le16(w) + le16(h) + std::string("\x80\x00\x00\xff\xff\xff\x00\x00\x00", 9) +
         std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 16);
}
std::string png_header(std::int64_t w, std::int64_t h) {
  const std::string ihdr = "IHDR" + be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) + be32(0) + "IDAT" +
         be32(crc32("IDAT")) + be32(0) + "IEND" + be32(crc32("IEND"));
}
std::string ico_with(const std::string& png) {
  return std::string("\0\0\1\0\1\0", 6) + std::string("\0\0\0\0\1\0\x20\0", 8) + le32(png.size()) + le32(22) +
         png;
}
// A negative height is a top-down picture of as many rows.
std::string bmp(int w, int h) {
  const int row = (w * 3 + 3) / 4 * 4;
  const int rows = h < 0 ? -h : h;
  return "BM" + le32(54 + row * rows) + le32(0) + le32(54) + le32(40) + le32(w) + le32(h) + le16(1) +
         le16(24) + le32(0) + le32(0) + le32(3780) + le32(3780) + le32(0) + le32(0) +
         std::string(std::size_t(row) * std::size_t(rows), '\x40');
}

std::string file_bytes(const std::string& path) {
  std::string out;
  core::read_file(path, out);
  return out;
}

// Writes the seeds of every reader into DIR/<reader>/.
void write_seeds(const fs::path& dir) {
  int n = 0;
  const auto put = [&](const char* name, const std::string& bytes) {
    const fs::path p = dir / name / ("seed" + std::to_string(n++));
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  };
  core::AppConfig config = core::fallback_config();
  config["cloud_sync"] = {
      {"folders", {{{"path", "D:/patterns"}, {"enabled", true}}}},
      {"storage_mode", "local"},
      {"freq", 5},
      {"manifests",
       {{SYNC_KEY,
         {{"a.pds", 3},
          {"b.pds", {{"size", 2}, {"mtime", 1700000000}, {"hash", "ab12"}, {"version", 4}}}}}}}};
  core::save_config(config);
  const std::string config_text = file_bytes(core::get_config_path());
  put("config", config_text);
  put("config",
      R"({"app_version": "2026.09.23.4", "cloud_sync": {"freq": "x", "folders": [1, {"path": 2}]}})");
  put("sync_state", config_text);
  // Then rows: the folder key (text, kind 7), a name, then numbers and text.
  std::string rows("\0", 1);
  rows += std::string("\x07", 1) + std::string("\x2c", 1) + "a.pds";
  rows += std::string("\x09", 1) + "\x05" + std::string("\x09", 1) + "\x07" + std::string("\x24", 1) + "abcd";
  rows += std::string("\x09", 1) + "\x02" + std::string("\x09", 1) + "\x03";
  put("sync_state", config_text + rows);

  core::CompileJournal journal;
  journal.run_id = "run-1";
  journal.activity_offset = 120;
  journal.folder = "D:/花型";
  journal.files = {"D:/花型/a.pds", "D:/花型/b.pds", "D:/花型/c.pds"};
  journal.options.gen_yarn_ratio = true;
  journal.options.restart_interval = 3;
  journal.machine_sheets = true;
  journal.exclude_nozzles = {1, 8};
  journal.done = {core::FileReport{core::FileOutcome::compiled, "", core::SaveBack::not_requested, ""},
                  core::FileReport{core::FileOutcome::timeout, "超时", core::SaveBack::not_requested, ""},
                  std::nullopt};
  journal.started = {1.7e9, 1.7e9 + 30, std::nullopt};
  journal.recorded = {true, true, false};
  std::string error;
  core::write_compile_journal(journal, error);
  put("compile_journal", file_bytes(core::compile_journal_path()));

  const std::string pds = platform::path_u8(env->root() / "a.pds");
  put_file(pds, "x");
  core::append_compile_activity(pds, "success", "H3-2", std::nullopt, 12.5, {"run-1", 0});
  core::append_compile_activity(pds, "error", "", std::string("D:/花型"), 3, {"run-1", 1});
  core::append_compile_activity(pds, "timeout", "H2", std::nullopt, 180);
  put("activity_log", file_bytes(core::activity_log_path()));

  const std::string zip = platform::path_u8(env->root() / "seed.zip");
  test::write_zip(zip, {{"wefton/", ""}, {"wefton/TrameloPro.exe", "MZ"}, {"wefton/说明.txt", "新"}});
  const std::string package = file_bytes(zip);
  put("update_package", core::sign_bytes(package, test::dev_signing_key()).value_or("") + "\n" + package);
  put("update_package", "00\n" + package);
  test::write_zip(zip, {{"wefton/../x", "x"}});
  put("update_package", "\n" + file_bytes(zip));

  put("server_answers", R"({"data": {"version": "2027.1.1.1", "available": true, "size": 1200,)"
                        R"( "download_url": "/download/client", "notes": "新"}})");
  put("server_answers", R"({"data": {"version": "2027.1.1.1", "available": true, "size": "1x"}})");
  put("server_answers", R"({"items": [{"id": 1, "filename": "a.pds", "file_size": 10, "current_version": 2,)"
                        R"( "updated_at": "2026-01-02T03:04:05"}, {"id": "2", "filename": "b/c.pds"}]})");
  put("server_answers", R"({"items": [{"version": 2, "file_size": 10, "created_at": "2026-01-02"},)"
                        R"( {"version": "1", "file_size": 1.5e3}]})");
  put("server_answers", R"({"username": "张三", "storage_used": 1024, "storage_quota": 1073741824})");

  put("picture_headers", gif(2, 2));
  put("picture_headers", gif(40000, 30000));
  put("picture_headers", png_header(4, 3));
  put("picture_headers", ico_with(png_header(20000, 20000)));
  put("picture_headers", bmp(3, 2));
  put("picture_headers", bmp(3, -2));
  static constexpr char jpeg[] =
      "\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
      "\xff\xc0\x00\x11\x08\x00\x02\x00\x03\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
      "\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\xd2\xcf\x20\xff\xd9";
  put("picture_headers", std::string(jpeg, sizeof jpeg - 1));
  std::printf("%d seeds written to %s\n", n, platform::path_u8(dir).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* name = std::getenv("TRAMELO_FUZZ_READER");
  reader = name ? name : "";
  env = std::make_unique<test::SimEnv>();
  if (const char* seeds = std::getenv("TRAMELO_FUZZ_WRITE_SEEDS")) {
    write_seeds(platform::u8path(seeds));
    env.reset();
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (reader == "config") {
    fuzz_config(bytes);
  } else if (reader == "compile_journal") {
    fuzz_compile_journal(bytes);
  } else if (reader == "activity_log") {
    fuzz_activity_log(bytes);
  } else if (reader == "sync_state") {
    fuzz_sync_state(bytes);
  } else if (reader == "update_package") {
    fuzz_update_package(bytes);
  } else if (reader == "server_answers") {
    fuzz_server_answers(bytes);
  } else if (reader == "picture_headers") {
    fuzz_picture_headers(bytes);
  } else {
    std::abort();  // an unknown reader: the stage names one
  }
  return 0;
}
