// The update script as Windows runs it: written by the program, started with
// cmd the way the update dialog starts it, waiting for the program's process
// to end, unpacking with tar and starting the new program, for an install in
// a folder with spaces and the marks cmd treats specially, and one at a drive's root
// (where a badly quoted "D:\" swallows the rest of tar's command line).
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/update/update_script.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "wine_cad.h"

// Last: its macros would rewrite the platform's own names above.
#include <windows.h>

namespace tramelo::wine {
namespace {

namespace fs = std::filesystem;
using platform::current;
using platform::u8path;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string self_exe() { return current().app_dir() + "\\tramelo-wine-suite.exe"; }

// The update package: wefton/TrameloPro.exe (this suite, which plays the
// program) and wefton/version.txt.
void write_package(const std::string& path, const std::string& version) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(z, nullptr);
  // Both buffers outlive zip_close, which reads them.
  const std::string exe = slurp(u8path(self_exe()));
  const std::string text = version;
  zip_dir_add(z, "wefton", ZIP_FL_ENC_UTF_8);
  zip_file_add(z, "wefton/TrameloPro.exe", zip_source_buffer(z, exe.data(), exe.size(), 0),
               ZIP_FL_ENC_UTF_8);
  zip_file_add(z, "wefton/version.txt", zip_source_buffer(z, text.data(), text.size(), 0),
               ZIP_FL_ENC_UTF_8);
  ASSERT_EQ(zip_close(z), 0);
}

// Windows has tar.exe in System32; Wine has none, so this suite stands in
// for it (update_standins.cpp). A real one is left alone.
void ensure_tar() {
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const fs::path tar = fs::path(system) / L"tar.exe";
  std::error_code ec;
  if (!fs::exists(tar, ec)) fs::copy_file(u8path(self_exe()), tar, ec);
  ASSERT_TRUE(fs::exists(tar)) << ec.message();
}

// Wine's tasklist is a stub that lists nothing, so there the script cannot
// see the program still running and goes on at once; the wait is checked
// only where tasklist answers (Windows).
bool tasklist_lists_processes() {
  std::FILE* p = _popen("tasklist /NH", "r");
  if (!p) return false;
  char line[256];
  const bool any = std::fgets(line, sizeof line, p) != nullptr;
  _pclose(p);
  return any;
}

bool wait_for(const fs::path& file, double seconds) {
  return platform::wait_until(current().clock(), [&] { return fs::exists(file); }, seconds, 0.1);
}

void update_in(const std::string& root) {
  SCOPED_TRACE(root);
  ensure_tar();
  const fs::path app = u8path(root) / "wefton";
  fs::create_directories(app);
  fs::copy_file(u8path(self_exe()), app / "TrameloPro.exe", fs::copy_options::overwrite_existing);
  std::ofstream(app / "version.txt", std::ios::binary) << "2026.09.23.4";
  fs::remove(app / "started.txt");

  const std::string package = make_work_dir("update-pkg") + "\\tramelo_client_update.zip";
  write_package(package, "2026.10.01.1");

  // The running program: the script waits for it to end before unpacking.
  const auto pid = current().create_process(self_exe(), {"--sleep", "2500"}, SW_HIDE);
  ASSERT_NE(pid, 0u);
  const auto script = core::write_update_bat(package, root, static_cast<std::uint32_t>(pid));
  ASSERT_TRUE(script.ok) << script.error;
  const auto args = core::update_launch_arguments(script.path);
  ASSERT_TRUE(args);
  std::string error;
  ASSERT_TRUE(current().start_detached("cmd.exe", *args, error)) << error;

  // Not before the program has ended.
  if (tasklist_lists_processes()) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(slurp(app / "version.txt"), "2026.09.23.4") << "unpacked while the program ran";
  }

  ASSERT_TRUE(wait_for(app / "started.txt", 30.0)) << "the program was not started again";
  EXPECT_EQ(slurp(app / "version.txt"), "2026.10.01.1");
  EXPECT_EQ(slurp(app / "started.txt"), "2026.10.01.1");  // the new one started
  EXPECT_TRUE(platform::wait_until(
      current().clock(),
      [&] { return !fs::exists(u8path(package)) && !fs::exists(u8path(script.path)); }, 10.0, 0.1))
      << "the package or the script was left behind";
}

// Wine's cmd reads a batch file in the OEM code page whatever "chcp 65001"
// says (Windows' cmd reads each line in the console's code page), so a
// Chinese folder name cannot be checked here; the marks cmd treats
// specially can.
TEST(UpdateScriptWine, ReplacesAndRestartsAnInstallInAFolderWithSpacesAndMarks) {
  const std::string root = make_work_dir("update") + "\\Pattern & Tools (x86) ^!";
  fs::create_directories(u8path(root));
  update_in(root);
  std::error_code ec;
  fs::remove_all(u8path(root), ec);
}

TEST(UpdateScriptWine, ReplacesAndRestartsAnInstallAtADriveRoot) {
  const auto drives = current().logical_drives();
  if (std::find(drives.begin(), drives.end(), 'D') == drives.end())
    GTEST_SKIP() << "no drive D: in this prefix";
  update_in("D:\\");
  std::error_code ec;
  fs::remove_all(u8path("D:\\wefton"), ec);
}

}  // namespace
}  // namespace tramelo::wine
