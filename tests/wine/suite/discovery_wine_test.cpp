// Finding the CAD through the Wine prefix's real registry and drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/config/app_config.h"
#include "core/cad/discovery.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "win_api.h"
#include "wine_cad.h"

namespace tramelo::wine {
namespace {

namespace fs = std::filesystem;
using platform::u8path;

// Looks for the letter in the platform's drive list; the last test requires it before installing
// on D:.
bool current_drive_d() {
  const auto drives = platform::current().logical_drives();
  return std::find(drives.begin(), drives.end(), 'D') != drives.end();
}

const std::string UNINSTALL = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Built from UNINSTALL, which must stay defined above it in this file.
const std::string REG_KEY = UNINSTALL + "\\TrameloWineHQPDS";

// Each test starts with nothing remembered, no registry entry of ours and the
// default install moved aside; everything is put back afterwards.
class DiscoveryWine : public testing::Test {
 protected:
  void SetUp() override {
    reg_delete_tree(true, REG_KEY);
    reg_delete_tree(false, "SOFTWARE\\HENGQIANG");
    set_remembered("");
    std::error_code ec;
    // A folder left here by an interrupted run would make the rename below fail. The error code
    // keeps this removal from throwing.
    fs::remove_all(u8path(aside_), ec);
    // Without a default install nothing is moved, and TearDown then finds nothing to put back.
    if (fs::exists(u8path(CAD_HOME))) fs::rename(u8path(CAD_HOME), u8path(aside_));
  }
  void TearDown() override {
    reg_delete_tree(true, REG_KEY);
    reg_delete_tree(false, "SOFTWARE\\HENGQIANG");
    // Removes the install folders only; a parent such as C:\Apps stays.
    for (const auto& d : cleanup_) fs::remove_all(u8path(d));
    set_remembered("");
    if (fs::exists(u8path(aside_))) {
      // A rename cannot replace a folder with content, so whatever a test left at the default
      // place goes first.
      fs::remove_all(u8path(CAD_HOME));
      fs::rename(u8path(aside_), u8path(CAD_HOME));
    }
  }
  static void set_remembered(const std::string& path) {
    core::update_config([&](core::AppConfig& c) { c[core::HQ_EXE_CONFIG_KEY] = path; });
  }
  // Reads the configuration again on each call, so it shows what discovery stored; a missing key
  // reads as "".
  static std::string remembered() {
    return core::load_config().value(core::HQ_EXE_CONFIG_KEY, std::string());
  }
  // The folder is noted before the install starts, so TearDown removes it even if the install
  // fails halfway.
  std::string install(const std::string& folder, const std::string& exe = "HxPDS.exe") {
    cleanup_.push_back(folder);
    return install_cad(folder, exe);
  }

  // A sibling of the default folder, so the move stays a plain rename on one drive.
  const std::string aside_ = std::string(CAD_HOME) + ".aside";
  std::vector<std::string> cleanup_;
};

TEST_F(DiscoveryWine, RegistryInstallLocationWithCjkFolderAndCapitalisedExe) {
  const std::string folder = "C:\\恒强软件\\HQPDS16(x64)";
  const std::string exe = install(folder, "HXPDS.EXE");
  ASSERT_TRUE(reg_set_string(true, REG_KEY, "DisplayIcon", exe + ",0"));  // icon index: no use
  // The spaces and quotes around the folder must be stripped before the executable's name is
  // added.
  ASSERT_TRUE(reg_set_string(true, REG_KEY, "InstallLocation", "  \"" + folder + "\"  "));
  // The name is expected in the capitals it was installed with, not as "HxPDS.exe".
  EXPECT_EQ(core::get_hq_exe_path(), folder + "\\HXPDS.EXE");
  EXPECT_EQ(remembered(), folder + "\\HXPDS.EXE");
  EXPECT_EQ(core::get_hq_cfg_dir(), folder + "\\CfgFiles");
}

TEST_F(DiscoveryWine, RegistryValueWithAQuotedExecutablePath) {
  const std::string exe = install("C:\\Apps\\HQPDS17");
  // Here the value names the executable itself, and the quotes must not end up in the result.
  ASSERT_TRUE(reg_set_string(true, REG_KEY, "UninstallString", "\"" + exe + "\""));
  EXPECT_EQ(core::get_hq_exe_path(), exe);
}

TEST_F(DiscoveryWine, VendorKeyInTheCurrentUsersHive) {
  const std::string exe = install("C:\\Apps\\HQ-vendor");
  // Only the folder is given, so discovery has to find the executable inside it.
  ASSERT_TRUE(reg_set_string(false, "SOFTWARE\\HENGQIANG\\HQPDS", "InstallDir",
                             "C:\\Apps\\HQ-vendor"));
  EXPECT_EQ(core::get_hq_exe_path(), exe);
}

TEST_F(DiscoveryWine, InstallFoldersOnDrivesAndAStaleRememberedPath) {
  ASSERT_EQ(current_drive_d(), true) << "the stage maps D: into the prefix";
  install("D:\\HENGQIANG\\HQPDS16(x64)");
  const std::string c17 = install("C:\\HENGQIANG\\HQPDS17(x64)");
  // Nothing is installed at this path: discovery must pass over it, search the drives and store
  // the new result in its place, as the remembered() check shows.
  set_remembered("C:\\gone\\HxPDS.exe");
  // Drives first, then base and version folders: C: with version 17 wins.
  EXPECT_EQ(core::get_hq_exe_path(), c17);
  EXPECT_EQ(remembered(), c17);
  const auto schemes = core::load_cop_files();
  EXPECT_EQ(schemes.size(), 2u);
}

}  // namespace
}  // namespace tramelo::wine
