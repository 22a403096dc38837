// Finding the CAD and its compile schemes on the simulated drives and registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/config/app_config.h"
#include "core/cad/discovery.h"
#include "platform/text.h"
#include "support/sim_env.h"

using namespace tramelo;
using namespace tramelo::core;
using platform::RegRoot;
using platform::RegValue;

namespace {

constexpr const char* UNINSTALL = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Every test gets its own fixture, and so its own simulated drives, registry and config file.
// Paths are written as the CAD sees them and turned into host paths only in touch.
struct Discovery : ::testing::Test {
  test::SimEnv env;

  // Creates a file at a path as the CAD sees it ("C:\\...").
  void touch(const std::string& cad_path) {
    test::write_text(env.platform().native_path(cad_path), "x");
  }
  // The value is passed as a std::string and not as a C string, so that a test can put a NUL and
  // further bytes inside it.
  void reg(RegRoot root, const std::string& key, const std::string& name,
           const std::string& text, RegValue::Type type = RegValue::Type::String) {
    RegValue v;
    v.type = type;
    v.text = platform::to_u16(text);
    env.platform().registry().set_value(root, platform::to_u16(key), platform::to_u16(name), v);
  }
  // A missing key and a stored empty string both read as "", so a check against "" only says that
  // no path is remembered.
  std::string stored() {
    const auto c = load_config();
    const auto it = c.find(HQ_EXE_CONFIG_KEY);
    return it == c.end() ? "" : it->get<std::string>();
  }
};

TEST(CadPath, NormalisationCollapsesStepsAndUsesBackslashes) {
  // A ".." cancels the step before it. In "a\\..\\..\\b" the first one removes "a" and the second
  // finds nothing left to remove, so it stays, because a relative path has no root to stop at.
  const std::pair<const char*, const char*> cases[] = {
      {"C:/HENGQIANG/HQPDS16(x64)/CfgFiles/a.cop", "C:\\HENGQIANG\\HQPDS16(x64)\\CfgFiles\\a.cop"},
      {"C:\\a\\.\\b\\..\\c.cop", "C:\\a\\c.cop"},
      {"D:\\\\x//y\\", "D:\\x\\y"},
      {"C:\\..\\x", "C:\\x"},  // never above the root
      {"a\\..\\..\\b", "..\\b"},
      {"\\\\server\\share\\p\\..\\q.cop", "\\\\server\\share\\q.cop"},
      {"/home/u/x.cop", "\\home\\u\\x.cop"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_cad_path(in), want) << in;
}

TEST_F(Discovery, CandidateFoldersPreferDriveThenBaseThenVersion) {
  struct Case {
    std::vector<std::string> installed;
    std::string want;
  };
  // In the first case C: wins with version 17 over D: with 16, so the drive outranks the version.
  // In the second, 16(x64) beats both 18(x64) and plain 16. In the third, the unversioned folder
  // under C:\HENGQIANG beats 16(x64) under Program Files, so the base folder outranks the version
  // too.
  const std::vector<Case> cases = {
      {{"D:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe", "C:\\HENGQIANG\\HQPDS17(x64)\\HxPDS.exe"},
       "C:\\HENGQIANG\\HQPDS17(x64)\\HxPDS.exe"},
      {{"C:\\HENGQIANG\\HQPDS18(x64)\\HxPDS.exe", "C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe",
        "C:\\HENGQIANG\\HQPDS16\\HxPDS.exe"},
       "C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe"},
      {{"C:\\Program Files\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe",
        "C:\\HENGQIANG\\HQPDS\\HxPDS.exe"},
       "C:\\HENGQIANG\\HQPDS\\HxPDS.exe"},
      {{"E:\\Program Files (x86)\\HENGQIANG\\HQPDS13\\HxPDS.exe"},
       "E:\\Program Files (x86)\\HENGQIANG\\HQPDS13\\HxPDS.exe"},
      {{"C:\\HENGQIANG\\HQPDS19(x64)\\HxPDS.exe"}, ""},  // not a known version folder
  };
  for (const auto& c : cases) {
    // Files and config are both cleared, so neither an install nor a path remembered from the
    // previous case can decide this one.
    std::filesystem::remove_all(env.sim_root());
    std::filesystem::remove(platform::u8path(get_config_path()));
    for (const auto& f : c.installed) touch(f);
    EXPECT_EQ(get_hq_exe_path(), c.want) << c.installed.front();
    // The search also writes its result to the config, which is why later tests erase the key
    // before they search again.
    EXPECT_EQ(stored(), c.want);
  }
}

TEST_F(Discovery, StaleConfiguredPathIsReplacedAndAValidOneWins) {
  // No file exists at this path, so the remembered value fails its check and the search runs.
  update_config([](AppConfig& c) { c[HQ_EXE_CONFIG_KEY] = "C:\\old\\HxPDS.exe"; });
  touch("C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe");
  EXPECT_EQ(get_hq_exe_path(), "C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe");
  EXPECT_EQ(stored(), "C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe");
  // The scheme folder is derived from the executable's path: CfgFiles beside HxPDS.exe.
  EXPECT_EQ(get_hq_cfg_dir(), "C:\\HENGQIANG\\HQPDS16(x64)\\CfgFiles");

  // A remembered path that still names a file is used without searching.
  touch("F:\\mine\\HxPDS.exe");
  // The C: install is still there, so getting F: back shows that the remembered path came first.
  update_config([](AppConfig& c) { c[HQ_EXE_CONFIG_KEY] = "F:\\mine\\HxPDS.exe"; });
  EXPECT_EQ(get_hq_exe_path(), "F:\\mine\\HxPDS.exe");
}

TEST_F(Discovery, RegistryValuesAreTrimmedAndWinOverInstallFolders) {
  touch("C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe");
  touch("D:\\Soft\\HQPDS\\HxPDS.exe");
  // Not counted: no "HQPDS" in the text (case-sensitive), an icon index.
  reg(RegRoot::LocalMachine, std::string(UNINSTALL) + "\\A", "DisplayIcon",
      "D:\\Soft\\hqpds\\HxPDS.exe");
  reg(RegRoot::LocalMachine, std::string(UNINSTALL) + "\\B", "DisplayIcon",
      "D:\\Soft\\HQPDS\\HxPDS.exe,0");
  // With both registry values turned down, the search falls through to the install folders.
  EXPECT_EQ(get_hq_exe_path(), "C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe");

  // The call above stored the C: path, which is still valid; left in place, it would be returned
  // and the new registry value never looked at.
  update_config([](AppConfig& c) { c.erase(HQ_EXE_CONFIG_KEY); });
  // Blanks and quotes around the path have to come off before it can name a file. Once they do, D:
  // beats the C: folder that won a moment ago.
  reg(RegRoot::CurrentUser, std::string(UNINSTALL) + "\\C", "UninstallString",
      "  \"D:\\Soft\\HQPDS\\HxPDS.exe\"  ");
  EXPECT_EQ(get_hq_exe_path(), "D:\\Soft\\HQPDS\\HxPDS.exe");
}

// Expandable strings are expanded; a string stored with its NUL and stray
// bytes after it ends at the NUL.
TEST_F(Discovery, RegistryStringsAreExpandedAndCutAtTheirNul) {
  touch("G:\\Soft\\HQPDS\\HxPDS.exe");
  ::setenv("TRAMELO_TEST_CAD_DRIVE", "G:", 1);
  reg(RegRoot::LocalMachine, std::string(UNINSTALL) + "\\A", "DisplayIcon",
      "%TRAMELO_TEST_CAD_DRIVE%\\Soft\\HQPDS\\HxPDS.exe", RegValue::Type::ExpandString);
  EXPECT_EQ(get_hq_exe_path(), "G:\\Soft\\HQPDS\\HxPDS.exe");
  ::unsetenv("TRAMELO_TEST_CAD_DRIVE");

  update_config([](AppConfig& c) { c.erase(HQ_EXE_CONFIG_KEY); });
  // Removes the first entry along with its parent key, leaving the one added below as the only
  // registry candidate.
  env.platform().registry().delete_key(RegRoot::LocalMachine, platform::to_u16(UNINSTALL));
  touch("H:\\HQPDS\\HxPDS.exe");
  // The NUL is appended as a single character. Written inside a literal it would end the C string,
  // and the bytes after it would never reach the registry value.
  reg(RegRoot::CurrentUser, std::string(UNINSTALL) + "\\B", "DisplayIcon",
      std::string("H:\\HQPDS\\HxPDS.exe") + '\0' + "junk");
  EXPECT_EQ(get_hq_exe_path(), "H:\\HQPDS\\HxPDS.exe");
}

TEST_F(Discovery, RegistryInstallFoldersFindTheExecutableInAnyCase) {
  touch("G:\\HQPDS16\\HXPDS.EXE");
  // This value names a folder, not a file, and ends in a backslash. The result carries the file
  // name in the case it has on the drive.
  reg(RegRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\HENGQIANG\\HQPDS16", "InstallLocation",
      "G:\\HQPDS16\\");
  EXPECT_EQ(get_hq_exe_path(), "G:\\HQPDS16\\HXPDS.EXE");

  // The second pass reads install folders without the "HQPDS" rule.
  update_config([](AppConfig& c) { c.erase(HQ_EXE_CONFIG_KEY); });
  // Takes the G: entry out, so that only the folder registered below can answer.
  env.platform().registry().delete_key(RegRoot::LocalMachine, u"SOFTWARE\\WOW6432Node");
  touch("H:\\cad\\HxPDS.exe");
  reg(RegRoot::CurrentUser, "SOFTWARE\\HENGQIANG", "InstallDir", "H:\\cad");
  EXPECT_EQ(get_hq_exe_path(), "H:\\cad\\HxPDS.exe");
}

TEST_F(Discovery, NothingInstalledGivesEmptyAndTheFallbackSchemeFolder) {
  EXPECT_EQ(get_hq_exe_path(), "");
  EXPECT_EQ(get_hq_cfg_dir(), "");
  EXPECT_EQ(stored(), "");
  // Without an executable there is no CfgFiles folder to derive, so the listing comes from the
  // fixed fallback folder.
  touch(std::string(HQ_FALLBACK_CFG_DIR) + "\\fallback.cop");
  EXPECT_EQ(load_cop_files(), std::vector<std::string>{"fallback.cop"});
}

TEST_F(Discovery, SchemeListTakesCopFilesInAnyCaseOnly) {
  touch("C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe");
  for (const char* name : {"A.COP", "b.cop", "c.cop.bak", "d.txt"})
    touch(std::string("C:\\HENGQIANG\\HQPDS16(x64)\\CfgFiles\\") + name);
  // This is a directory whose name ends in .cop; the listing must leave it out although the
  // extension fits.
  std::filesystem::create_directories(
      env.platform().native_path("C:\\HENGQIANG\\HQPDS16(x64)\\CfgFiles\\sub.cop"));
  auto names = load_cop_files();
  // Sorting keeps the check independent of the order in which the folder is listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.COP", "b.cop"}));
}

TEST_F(Discovery, FolderSchemesWalkTopDownAndResolveSystemFirst) {
  touch("C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe");
  touch("C:\\HENGQIANG\\HQPDS16(x64)\\CfgFiles\\std.cop");
  touch("E:\\pats\\sub\\deep.COP");
  touch("E:\\pats\\top.cop");
  touch("E:\\pats\\std.cop");
  touch("E:\\pats\\a.pds");

  // The folder is given with a forward slash, yet the paths returned use backslashes. Of the four
  // files under it, a.pds is left out.
  auto found = find_folder_cop_files("E:/pats");
  ASSERT_EQ(found.size(), 3u);
  // The folder's own files come before any subfolder's.
  EXPECT_EQ(found.back(), std::make_pair(std::string("deep.COP"),
                                         std::string("E:\\pats\\sub\\deep.COP")));
  EXPECT_TRUE(find_folder_cop_files("E:\\missing").empty());

  using R = std::pair<std::string, bool>;
  struct Case {
    std::string cop, custom, folder;
    R want;
  };
  // The flag is true when the path came from the custom file or the folder and false for a system
  // scheme or no match. "std.cop" exists in all three places and the system copy wins. For
  // "deep.cop" the custom file is gone, so the folder is searched, ignoring case, and the name on
  // the drive is returned.
  const Case cases[] = {
      {"", "E:\\pats\\top.cop", "E:\\pats", {"", false}},
      {"std.cop", "E:\\pats\\std.cop", "E:\\pats", {"C:\\HENGQIANG\\HQPDS16(x64)\\CfgFiles\\std.cop", false}},
      // The custom path is used as given, whatever its name.
      {"x.cop", "E:/pats/./top.cop", "", {"E:\\pats\\top.cop", true}},
      {"deep.cop", "E:\\gone.cop", "E:\\pats", {"E:\\pats\\sub\\deep.COP", true}},
      {"nowhere.cop", "", "E:\\pats", {"", false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_cop_path(c.cop, c.custom, c.folder), c.want) << c.cop;
}

}  // namespace
