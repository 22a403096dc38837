// The update script as Windows runs it: written by the program, started with
// cmd the way the program starts it (paths in its environment), waiting for
// the program to end, building the new folder beside the install, swapping
// it in and starting the new program; for installs in a Chinese folder, in
// a folder with the marks cmd treats specially and at a drive's root; and a
// full disk during the unpack, after which the old program comes back and
// says so.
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
  // Always this build's copy: a prefix kept from an earlier build holds that
  // build's stand-in, which may not know this run's switches.
  std::error_code ec;
  fs::copy_file(u8path(self_exe()), tar, fs::copy_options::overwrite_existing, ec);
  ASSERT_TRUE(fs::exists(tar)) << ec.message();
}

bool wait_for(const fs::path& file, double seconds) {
  return platform::wait_until(current().clock(), [&] { return fs::exists(file); }, seconds, 0.1);
}

enum class Outcome { updated, disk_full };

void update_in(const std::string& root, Outcome outcome = Outcome::updated) {
  SCOPED_TRACE(root);
  ensure_tar();
  const fs::path base = u8path(root);
  const fs::path app = base / "wefton";
  fs::create_directories(app / "_internal");
  fs::copy_file(u8path(self_exe()), app / "TrameloPro.exe", fs::copy_options::overwrite_existing);
  std::ofstream(app / "version.txt", std::ios::binary) << "2026.09.23.4";
  std::ofstream(app / "_internal" / "config.json", std::ios::binary) << R"({"theme": "mine"})";
  for (const char* f : {"started.txt", "said.txt"}) fs::remove(app / f);
  const std::string old_exe = slurp(app / "TrameloPro.exe");

  const std::string package = make_work_dir("update-pkg") + "\\tramelo_client_update.zip";
  write_package(package, "2026.10.01.1");

  // The running program and the one that started the script hold their
  // files until they end; the script waits for both to go.
  const auto holder = current().create_process(self_exe(), {"--hold-update", root}, SW_HIDE);
  ASSERT_NE(holder, 0u);
  // The program holds them before it starts the script.
  ASSERT_TRUE(wait_for(base / "_update_wait.lock", 30.0));
  ASSERT_TRUE(wait_for(app / "_internal" / "program.running", 30.0));
  const auto script = core::write_update_bat(package, root);
  ASSERT_TRUE(script.ok) << script.error;
  const auto args = core::update_launch_arguments(script.path);
  ASSERT_TRUE(args);
  auto env = script.env;
  if (outcome == Outcome::disk_full) env.emplace_back("TRAMELO_STANDIN_DISK_FULL", "1");
  std::string error;
  ASSERT_TRUE(current().start_detached("cmd.exe", *args, env, error)) << error;

  // Not before the program has ended, also under Wine (no process list there).
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(slurp(app / "version.txt"), "2026.09.23.4") << "went on while the program ran";
  EXPECT_FALSE(fs::exists(base / "wefton.update")) << "went on while the program ran";

  ASSERT_TRUE(wait_for(app / "started.txt", 60.0)) << "no program was started again";
  EXPECT_EQ(slurp(app / "_internal" / "config.json"), R"({"theme": "mine"})");  // settings kept
  if (outcome == Outcome::updated) {
    EXPECT_EQ(slurp(app / "version.txt"), "2026.10.01.1");
    EXPECT_EQ(slurp(app / "started.txt"), "2026.10.01.1");  // the new one started
    EXPECT_FALSE(fs::exists(app / "said.txt")) << slurp(app / "said.txt");
  } else {
    // The old program, whole, started and said why.
    EXPECT_EQ(slurp(app / "version.txt"), "2026.09.23.4");
    EXPECT_EQ(slurp(app / "started.txt"), "2026.09.23.4");
    EXPECT_EQ(slurp(app / "TrameloPro.exe"), old_exe);
    EXPECT_EQ(slurp(app / "said.txt").rfind("更新失败，已保留原版本：解压更新包失败", 0), 0u)
        << slurp(app / "said.txt");
  }
  // The script finishes after the start: nothing of the update is left.
  EXPECT_TRUE(platform::wait_until(
      current().clock(),
      [&] {
        for (const fs::path& p : {u8path(package), u8path(script.path), base / "wefton.old",
                                  base / "wefton.update", base / "_update_result.txt",
                                  base / "_update_wait.lock"})
          if (fs::exists(p)) return false;
        return true;
      },
      20.0, 0.1))
      << "the package, the script or a folder of the swap was left behind";
}

TEST(UpdateScriptWine, ReplacesAndRestartsAnInstallInAChineseFolder) {
  const std::string root = make_work_dir("update") + "\\花型工具";
  fs::create_directories(u8path(root));
  update_in(root);
  std::error_code ec;
  fs::remove_all(u8path(root), ec);
}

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

TEST(UpdateScriptWine, FullDiskDuringTheUnpackKeepsTheOldProgram) {
  const std::string root = make_work_dir("update") + "\\花型工具 满";
  fs::create_directories(u8path(root));
  update_in(root, Outcome::disk_full);
  std::error_code ec;
  fs::remove_all(u8path(root), ec);
}

}  // namespace
}  // namespace tramelo::wine
