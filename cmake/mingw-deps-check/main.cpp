// Calls each library once and prints what it reports; exits 1 on the first
// library that does not answer as it should.
#include <curl/curl.h>
#include <sodium.h>
#include <zip.h>

#include <cstdio>
#include <cstring>

#ifdef CHECK_ALL
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sqlite3.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#endif

namespace {

// Returns the exit code, so that a check in main can report and leave in one statement.
int failed(const char* what) {
  std::printf("FAILED: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  // ssl_version is null in a curl built without TLS, and passing null to %s is undefined, hence
  // the substitute text.
  std::printf("curl %s (%s)\n", curl_version(), curl->ssl_version ? curl->ssl_version : "no TLS");
  // Searches for the name instead of comparing the whole string, which also carries other text
  // when curl has several TLS backends.
  if (!curl->ssl_version || !std::strstr(curl->ssl_version, "Schannel")) return failed("curl without Schannel");
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return failed("curl_global_init");
  curl_global_cleanup();

  // Only a negative result is a failure; 1 means the library was initialised already.
  if (sodium_init() < 0) return failed("sodium_init");
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>("abc"), 3, nullptr, 0);
  // Two hex digits per byte and the closing zero: 65 characters for the 32-byte hash. The print
  // below shows the first 16 digits, that is 8 bytes.
  char hex[2 * sizeof hash + 1];
  std::printf("libsodium %s blake2b(abc) %.16s...\n", sodium_version_string(),
              sodium_bin2hex(hex, sizeof hex, hash, sizeof hash));

  zip_error_t error;
  zip_error_init(&error);
  // An empty buffer as the source, so nothing touches the disk; ZIP_CREATE lets libzip start a new
  // archive from it.
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_CREATE, &error) : nullptr;
  if (!archive) return failed("libzip in-memory archive");
  // Once opened, the archive owns the source, so discarding it releases both and writes nothing.
  // Freeing the source here as well would be a double free.
  zip_discard(archive);
  zip_error_fini(&error);
  std::printf("libzip %s\n", zip_libzip_version());

#ifdef CHECK_ALL
  std::printf("libxlsxwriter %s\n", lxw_version());

  pugi::xml_document xml;
  if (!xml.load_string("<sheet name=\"机头\"/>")) return failed("pugixml parse");
  std::printf("pugixml %d sheet=%s\n", PUGIXML_VERSION, xml.child("sheet").attribute("name").value());

  FT_Library freetype = nullptr;
  if (FT_Init_FreeType(&freetype) != 0) return failed("FT_Init_FreeType");
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(freetype, &major, &minor, &patch);
  FT_Done_FreeType(freetype);
  std::printf("FreeType %d.%d.%d\n", major, minor, patch);

  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return failed("sqlite3_open");
  // The database lives in memory and vanishes on close, so the table can be created afresh on
  // every run.
  if (sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (42);", nullptr, nullptr, nullptr) != SQLITE_OK)
    return failed("sqlite3_exec");
  sqlite3_close(db);
  std::printf("SQLite %s\n", sqlite3_libversion());

  std::printf("zlib %s\n", zlibVersion());
  // The braces hold one pair that starts with a string, which the library reads as an object:
  // {"ok":true}.
  std::printf("nlohmann::json %s\n", nlohmann::json{{"ok", true}}.dump().c_str());
#endif
  std::printf("all libraries answered\n");
  return 0;
}
