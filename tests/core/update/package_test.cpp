/*
 * Exercises the client update from signed package to replaced program folder, working on real
 * files in temporary folders. Packages are zipped and signed with the development key, then go
 * through verification, which yields the entry list or an error, and unpacking, which merges the
 * entries into an installed folder. The script tests treat the generated batch file as text: they
 * check its bytes, its environment variables and the order of its steps without running it. The
 * remaining tests cover what surrounds an update: the result file, the uninstall entry, write
 * access and the folder layout. Folder snapshots and a temporary file size limit let the failure
 * cases show that the installed files did not change.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>

#include "core/update/package.h"
#include "core/update/signature.h"
#include "core/update/update_script.h"
#include "platform/text.h"
#include "support/sim_env.h"
#include "support/update_server.h"

using namespace tramelo;
namespace fs = std::filesystem;

namespace {

// Signs the bytes read back from the finished archive, so the signature covers exactly what is on
// disk and a later write to the file invalidates it. The name is fixed, so a second call with the
// same folder replaces the first package.
std::string signed_zip(const test::TempDir& dir,
                       const std::vector<std::pair<std::string, std::string>>& entries,
                       std::string* signature) {
  const std::string path = platform::path_u8(dir / "update.zip");
  test::write_zip(path, entries);
  *signature = *core::sign_bytes(test::read_text(platform::u8path(path)), test::dev_signing_key());
  return path;
}

}  // namespace

// The tests below sign with the development key and verify against update_public_key(); they can
// pass only while these two belong together.
TEST(UpdatePackage, DevelopmentKeyIsBuiltIn) {
  EXPECT_EQ(core::public_key_of(test::dev_signing_key()), core::update_public_key());
}

TEST(UpdatePackage, SignedPackageVerifiesAndLists) {
  test::TempDir dir;
  std::string sig;
  const auto path = signed_zip(dir, {{"wefton/", ""}, {"wefton/TrameloPro.exe", "MZ"},
                                     {"wefton/说明.txt", "新"}}, &sig);
  // The added line end must not spoil the signature. Entries come back in archive order, with the
  // folder entry keeping its trailing slash.
  const auto check = core::verify_update_package(path, sig + "\n", core::update_public_key());
  ASSERT_TRUE(check.ok) << check.error;
  EXPECT_EQ(check.entries,
            (std::vector<std::string>{"wefton/", "wefton/TrameloPro.exe", "wefton/说明.txt"}));
  // Success must leave the package in place, because the unpacking below reads it from the same
  // path.
  EXPECT_TRUE(fs::exists(platform::u8path(path)));

  const std::string out = platform::path_u8(dir / "out");
  std::string error;
  ASSERT_TRUE(core::unpack_update_package(path, out, error)) << error;
  EXPECT_EQ(test::read_text(dir / "out/wefton/说明.txt"), "新");
}

TEST(UpdatePackage, TamperedOrUnsignedPackageIsDeleted) {
  struct Case {
    const char* what;
    bool tamper;
    std::optional<std::string> signature;  // nullopt: use the real one
    // Needed because an empty `signature` already means the real one; without this flag the "no
    // signature" row would be given a valid signature and pass.
    bool no_signature = false;
  };
  // Each row breaks one thing: the bytes, the presence of a signature, the message that was
  // signed, or the form of the signature. The third is a genuine signature by the right key, so it
  // fails only because it belongs to other bytes.
  const Case cases[] = {
      {"one byte changed", true, std::nullopt},
      {"no signature", false, std::nullopt, true},
      {"signature of other bytes", false, *core::sign_bytes("other", test::dev_signing_key())},
      {"garbage signature", false, std::string("zz")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder per case, since signed_zip reuses one file name and the check at the end asks
    // whether that file is gone.
    test::TempDir dir;
    std::string sig;
    const auto path = signed_zip(dir, {{"wefton/a.txt", "a"}}, &sig);
    if (c.tamper) {
      std::string bytes = test::read_text(platform::u8path(path));
      // Flips the lowest bit of the middle byte. The length stays the same, so a size comparison
      // could not notice the change.
      bytes[bytes.size() / 2] ^= 1;
      test::write_text(platform::u8path(path), bytes);
    }
    // `no_signature` is tested first and passes nullopt on to the verifier; next comes the row's
    // own signature, and last the real one.
    std::optional<std::string> given = c.no_signature ? std::nullopt
                                       : c.signature ? c.signature
                                                     : std::optional<std::string>(sig);
    const auto check = core::verify_update_package(path, given, core::update_public_key());
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.error, core::PACKAGE_SIGNATURE_FAILED);
    EXPECT_FALSE(fs::exists(platform::u8path(path)));
  }
}

TEST(UpdatePackage, ReleaseKeyRefusesPackagesOfTheDevelopmentKey) {
  // A release carries its own key (the build refuses the development one):
  // what the committed development key signs does not open there.
  const std::string release_seed(64, '7');
  const auto release_key = core::public_key_of(release_seed);
  ASSERT_TRUE(release_key);
  // If both seeds gave the same key, the refusal below would prove nothing about keeping the two
  // apart.
  ASSERT_NE(*release_key, *core::public_key_of(test::dev_signing_key()));
  test::TempDir dir;
  std::string sig;
  const auto path = signed_zip(dir, {{"wefton/TrameloPro.exe", "MZ"}}, &sig);
  const auto check = core::verify_update_package(path, sig, *release_key);
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.error, core::PACKAGE_SIGNATURE_FAILED);
  EXPECT_FALSE(fs::exists(platform::u8path(path)));
}

TEST(UpdatePackage, RefusesEntriesThatLeaveTheFolder) {
  // Checked in every part of the name, not only the first.
  for (const char* name : {"../x", "wefton/../../x", "wefton\\..\\x", "/etc/x", "\\x", "C:/x",
                           "c:x", "..", "wefton/C:/x", "wefton/c:x", "wefton\\sub\\D:\\x",
                           "wefton/TrameloPro.exe:evil", "wefton//x"})
    EXPECT_TRUE(core::unsafe_entry_reason(name)) << name;
  // Two dots are refused only as a whole part of the name; "..x" and "x.." are ordinary file
  // names.
  for (const char* name : {"wefton/x", "wefton/..x", "wefton/x..", "a/b/"})
    EXPECT_FALSE(core::unsafe_entry_reason(name)) << name;
  // One top folder: nothing may land beside the installed program's folder.
  for (const char* name : {"a/b/", "x.dll", "wefton", "weftonx/a", "Wefton/a", "other/wefton/a"})
    EXPECT_TRUE(core::outside_top_folder_reason(name)) << name;
  // Either separator may end the top folder's name, but one has to be there: "wefton/" passes
  // while a bare "wefton" is refused above. Case counts too, as "Wefton/a" shows.
  for (const char* name : {"wefton/", "wefton/a", "wefton\\a\\b"})
    EXPECT_FALSE(core::outside_top_folder_reason(name)) << name;

  // Signed by the maker and still refused, before anything is unpacked.
  for (const char* bad : {"../x", "wefton/a/C:evil.bat", "beside.dll"}) {
    SCOPED_TRACE(bad);
    test::TempDir dir;
    std::string sig;
    // The bad entry stands second, behind a harmless one, so looking at the first entry alone
    // would not catch it. The signature is valid, which leaves the name as the reason for refusal.
    const auto path = signed_zip(dir, {{"wefton/a.txt", "a"}, {bad, "evil"}}, &sig);
    const auto check = core::verify_update_package(path, sig, core::update_public_key());
    EXPECT_FALSE(check.ok);
    EXPECT_NE(check.error.find(bad), std::string::npos) << check.error;
    EXPECT_TRUE(fs::is_empty(dir.path()));  // the package went, nothing came out of it
  }
}

TEST(UpdateScript, IsAsciiAndTakesEveryPathFromItsEnvironment) {
  test::SimEnv env;
  test::TempDir dir;
  // Besides non-ASCII letters, the name holds a space and characters that cmd treats specially:
  // ampersand, parentheses, caret and exclamation mark.
  const std::string root = platform::path_u8(dir / "花型工具 & (x86) ^!");
  fs::create_directories(platform::u8path(root));
  // This folder is never created: writing the script must work from the package's path alone,
  // without the package being there.
  const std::string zip = platform::path_u8(dir / "临时" / "tramelo_client_update.zip");
  const auto r = core::write_update_bat(zip, root);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, platform::path_u8(platform::u8path(root) / "_update_apply.bat"));
  const std::string text = test::read_text(platform::u8path(r.path));

  // Plain ASCII, lines ended by CR LF, no path in it: nothing a code page can garble.
  EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_EQ(text.find(root), std::string::npos);
  EXPECT_EQ(text.find("chcp"), std::string::npos);
  EXPECT_EQ(text.find("tasklist"), std::string::npos);
  // The first LF must belong to the first CR LF. After "@echo off", nine characters long, CR is at
  // 9 and LF at 10, so both sides give 10. A bare LF earlier on would make them differ.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  EXPECT_EQ(text.rfind("@echo off\r\n", 0), 0u);

  // Looking up a name the script writer did not supply yields an empty string, so the comparison
  // below fails with a readable message instead of throwing.
  std::map<std::string, std::string> vars(r.env.begin(), r.env.end());
  const auto in_root = [&](const char* name) {
    return platform::path_u8(platform::u8path(root) / platform::u8path(name));
  };
  EXPECT_EQ(vars["TRAMELO_UPD_PKG"], zip);
  EXPECT_EQ(vars["TRAMELO_UPD_APP"], in_root("wefton"));
  EXPECT_EQ(vars["TRAMELO_UPD_EXE"],
            platform::path_u8(platform::u8path(in_root("wefton")) / "TrameloPro.exe"));
  EXPECT_EQ(vars["TRAMELO_UPD_STAGE"], in_root("wefton.update"));
  EXPECT_EQ(vars["TRAMELO_UPD_OLD"], in_root("wefton.old"));
  EXPECT_EQ(vars["TRAMELO_UPD_RESULT"], in_root("_update_result.txt"));
  EXPECT_EQ(vars["TRAMELO_UPD_WAIT"], in_root("_update_wait.lock"));
  EXPECT_EQ(vars["TRAMELO_UPD_RUNNING"],
            platform::path_u8(platform::u8path(in_root("wefton")) / "_internal" / "program.running"));
  // Every variable the script reads is handed to it, and used only inside quotes.
  for (const auto& [name, value] : vars) {
    EXPECT_NE(text.find("%" + name + "%"), std::string::npos) << name;
    // Variables with SECONDS in their name are exempt from the quoting rule. For the others, a
    // space directly before the percent sign counts as unquoted.
    if (name.find("SECONDS") == std::string::npos) {
      EXPECT_EQ(text.find(" %" + name + "%"), std::string::npos) << name << " unquoted";
    }
  }

  // The order that never leaves a half-updated program: wait, copy, unpack
  // into the copy, swap by renaming, start, and only then remove the old
  // folder and the package.
  const std::vector<std::string> steps = {
      "cd /d \"%~dp0\"", "del /f /q \"%TRAMELO_UPD_WAIT%\"", "xcopy \"%TRAMELO_UPD_APP%\"",
      "tar.exe\" -xf \"%TRAMELO_UPD_PKG%\" -C \"%TRAMELO_UPD_STAGE%\"",
      "move \"%TRAMELO_UPD_APP%\" \"%TRAMELO_UPD_OLD%\"",
      "move \"%TRAMELO_UPD_STAGE%\\wefton\" \"%TRAMELO_UPD_APP%\"",
      "echo started", "start \"\" /d \"%TRAMELO_UPD_APP%\" \"%TRAMELO_UPD_EXE%\"", ":good",
      "rd /s /q \"%TRAMELO_UPD_OLD%\"", ":failed", "echo failed %WHY%", ":finish",
      "del /f /q \"%TRAMELO_UPD_PKG%\""};
  // Each search starts where the previous step was found, so text that occurs earlier cannot stand
  // in for a later step. The package's deletion, for example, has to be found after ":finish".
  std::size_t at = 0;
  for (const auto& step : steps) {
    const auto found = text.find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step;
    at = found;
  }

  // Paths cmd cannot carry inside quotes are refused, not passed on.
  for (const char* bad : {"C:\\a\"b", "C:\\100%", "C:\\a\r\nrd /s /q C:\\"})
    EXPECT_FALSE(core::quote_cmd_arg(bad)) << bad;
  EXPECT_FALSE(core::write_update_bat("C:\\a\"b\\u.zip", root).ok);
  // With /s, cmd strips the first and the last quote of the command after /c. The outer pair is
  // used up that way, and the inner pair still holds the path together.
  EXPECT_EQ(core::update_launch_arguments("C:\\程序\\_update_apply.bat"),
            "/d /s /c \"\"C:\\程序\\_update_apply.bat\"\"");

  // A drive root: backslashes before the closing quote are doubled, or a
  // program reading its command line takes "C:\" as an escaped quote.
  EXPECT_EQ(core::quote_cmd_arg("C:\\"), "\"C:\\\\\"");
  // Two trailing backslashes become four, while the one after the drive stays single: only the run
  // that touches the closing quote is doubled.
  EXPECT_EQ(core::quote_cmd_arg("D:\\a b\\\\"), "\"D:\\a b\\\\\\\\\"");
  EXPECT_EQ(core::quote_cmd_arg("C:\\a\\b"), "\"C:\\a\\b\"");
}

TEST(UpdateScript, ResultFileIsTakenOnceAndSaysWhy) {
  test::TempDir dir;
  const fs::path app = dir / "wefton";
  fs::create_directories(app);
  const fs::path result = dir / "_update_result.txt";
  struct Case {
    const char* text;
    const char* says;  // nullptr: nothing to say
  };
  // The blank after "unpack" in the second row must not hide the reason. Text that fits no known
  // form is still reported as a failure, with an unknown reason.
  const Case cases[] = {
      {"started\r\n", nullptr},  // the new version confirms its start
      {"failed unpack \r\n", "更新失败，已保留原版本：解压更新包失败"},
      {"failed running\r\n", "更新失败，已保留原版本：程序没有在规定时间内退出"},
      {"failed swap\r\n", "更新失败，已保留原版本：无法替换程序文件夹"},
      {"failed start\r\n", "更新失败，已保留原版本：新版本未能启动"},
      {"garbage", "更新失败，已保留原版本：未知原因"},
  };
  for (const auto& c : cases) {
    test::write_text(result, c.text);
    // Takes the program folder, not the file: the result lies beside that folder, in its parent.
    // Every row writes the same file anew, so each call has to remove it, even when there is
    // nothing to say.
    const auto said = core::take_update_result(platform::path_u8(app));
    if (c.says) {
      ASSERT_TRUE(said) << c.text;
      EXPECT_EQ(said->rfind(c.says, 0), 0u) << *said;
    } else {
      EXPECT_FALSE(said) << c.text;
    }
    EXPECT_FALSE(fs::exists(result)) << c.text;
  }
  EXPECT_FALSE(core::take_update_result(platform::path_u8(app)));  // nothing left
}

TEST(UpdateScript, AnInstalledProgramNamesItsVersionInItsUninstallEntry) {
  test::SimEnv env;
  auto& reg = env.platform().registry();
  const auto root = platform::RegRoot::CurrentUser;
  // Reads the version afresh on every call; "-" stands for a missing value, so a lost entry shows
  // up as a plain mismatch.
  const auto shown = [&] {
    const auto v = env.platform().reg_get_value(root, core::UNINSTALL_KEY, u"DisplayVersion");
    return v ? platform::to_u8(v->text) : std::string("-");
  };
  // No entry (a program unpacked from the zip): none is made.
  EXPECT_FALSE(core::refresh_uninstall_entry("C:\\工具\\wefton", "2027.01.01.1"));
  EXPECT_FALSE(reg.enum_subkeys(root, core::UNINSTALL_KEY));
  platform::RegValue v;
  v.type = platform::RegValue::Type::String;
  v.text = u"C:\\Users\\李\\AppData\\Local\\Programs\\Tramelo Pro\\wefton";
  ASSERT_TRUE(reg.set_value(root, core::UNINSTALL_KEY, u"InstallLocation", v));
  v.text = u"2026.01.01.1";
  ASSERT_TRUE(reg.set_value(root, core::UNINSTALL_KEY, u"DisplayVersion", v));
  // Another folder's entry stays as it is.
  EXPECT_FALSE(core::refresh_uninstall_entry("D:\\wefton", "2027.01.01.1"));
  EXPECT_EQ(shown(), "2026.01.01.1");
  // This folder's, however spelled, names the running version, once.
  EXPECT_TRUE(core::refresh_uninstall_entry(
      "c:/users/李/appdata/local/programs/tramelo pro/WEFTON/", "2027.01.01.1 开发版"));
  EXPECT_EQ(shown(), "2027.01.01.1 开发版");
  // The return value tells whether something was changed. The path matches, but the entry already
  // names this version, so the answer is false.
  EXPECT_FALSE(core::refresh_uninstall_entry(
      "C:\\Users\\李\\AppData\\Local\\Programs\\Tramelo Pro\\wefton", "2027.01.01.1 开发版"));
}

// The function returns the problem as text, so an empty result means the folder can be written.
TEST(UpdateScript, RefusesAProgramFolderThatCannotBeWritten) {
  test::TempDir dir;
  fs::create_directories(dir / "wefton");
  EXPECT_FALSE(core::update_write_problem(platform::path_u8(dir / "wefton")));
  EXPECT_TRUE(fs::is_empty(dir / "wefton"));  // the probe went again
  // A folder that cannot be written (here: one that is not there).
  const auto problem = core::update_write_problem(platform::path_u8(dir / "missing" / "wefton"));
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("无法更新：没有写入"), std::string::npos) << *problem;
  EXPECT_NE(problem->find("LOCALAPPDATA"), std::string::npos) << *problem;
}

// The last two parts of the path decide, ignoring case and with either separator. The refused rows
// have a wrong program name, a wrong folder name, both, or no folder at all.
TEST(UpdateScript, RunsOnlyFromTheLayoutThePackageReplaces) {
  for (const char* ok : {"C:\\wefton\\TrameloPro.exe", "D:\\工具\\WEFTON\\trameloPro.EXE",
                         "/opt/x/wefton/TrameloPro.exe"})
    EXPECT_FALSE(core::update_layout_problem(ok)) << ok;
  for (const char* bad : {"C:\\Tramelo-Pro\\tramelo.exe", "C:\\wefton\\tramelo.exe",
                          "C:\\other\\TrameloPro.exe", "TrameloPro.exe"})
    EXPECT_TRUE(core::update_layout_problem(bad)) << bad;
}

namespace {

// What a folder holds: relative path -> content (folders as "/").
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // The map sorts by path, so two snapshots compare equal whatever order the directory is walked
  // in, and a file that was added, lost or altered makes them differ.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out[platform::path_u8(e.path().lexically_relative(root))] =
        e.is_directory() ? "/" : test::read_text(e.path());
  return out;
}

// The process may write no file beyond `bytes` while it lives: a write past
// it fails as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignoring it first
    // turns the oversized write into an ordinary error that the code under test can handle.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    // Lowers just the soft limit. The hard limit stays as it was, so the destructor may raise the
    // soft one again without special rights.
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    // The limit goes back before the handler, so the signal is still ignored for as long as the
    // low limit applies.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

}  // namespace

TEST(UpdatePackage, UnpackSwapsInAWholeFolderAndKeepsTheUsersFiles) {
  test::TempDir dir;
  const fs::path app = dir / "wefton";
  fs::create_directories(app / "_internal" / "compile_backups");
  test::write_text(app / "TrameloPro.exe", "old exe");
  test::write_text(app / "old.dll", "old dll");
  test::write_text(app / "_internal" / "config.json", R"({"theme": "mine"})");
  test::write_text(app / "_internal" / "compile_backups" / "前片.pds", "backup");
  const std::string zip = platform::path_u8(dir / "update.zip");
  // Holds one file that replaces an installed one and one that is new. The config, the backup and
  // old.dll are not in it, so their survival shows that unpacking merges instead of starting from
  // an empty folder.
  test::write_zip(zip, {{"wefton/", ""}, {"wefton/TrameloPro.exe", "new exe"},
                        {"wefton/_internal/恒强上机表.xlsx", "template"}});

  std::string error;
  // The target is the folder that contains the program folder, because the entry names bring the
  // "wefton/" prefix themselves.
  ASSERT_TRUE(core::unpack_update_package(zip, platform::path_u8(dir.path()), error)) << error;
  EXPECT_EQ(snapshot(app), (std::map<std::string, std::string>{
                               {"TrameloPro.exe", "new exe"},
                               {"old.dll", "old dll"},
                               {"_internal", "/"},
                               {"_internal/config.json", R"({"theme": "mine"})"},
                               {"_internal/compile_backups", "/"},
                               {"_internal/compile_backups/前片.pds", "backup"},
                               {"_internal/恒强上机表.xlsx", "template"}}));
  // Nothing of the swap is left beside it.
  EXPECT_FALSE(fs::exists(dir / "wefton.update"));
  EXPECT_FALSE(fs::exists(dir / "wefton.old"));
}

TEST(UpdatePackage, FailedUnpackLeavesTheInstalledFolderAsItWas) {
  // A package with a damaged file, and one too big for the disk: neither
  // leaves a cut file or a mix of old and new behind.
  const std::string big(256 * 1024, 'n');
  // Pseudo-random bytes hardly compress, so the first entry stays about 8000 bytes long in the
  // archive and offset 1000 falls within it. The fixed seed gives the same bytes on every run: the
  // first x is 3554416254, whose top eight bits are 211.
  std::string noise(8000, '\0');
  std::uint32_t x = 12345;
  for (auto& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    bool damage;
    rlim_t limit;  // 0: none
    const char* says;
  };
  // In the first row a.dll fits, then 262144 bytes meet a limit of 65536, so the failure comes
  // after a new file could already be written. In the second the damaged entry comes first, where
  // the changed byte lands.
  const Case cases[] = {
      {"the disk fills up", {{"wefton/a.dll", "new a"}, {"wefton/TrameloPro.exe", big}}, false,
       64 * 1024, "磁盘空间"},
      {"a damaged file", {{"wefton/TrameloPro.exe", noise}, {"wefton/a.dll", "new a"}}, true, 0,
       "已损坏"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path app = dir / "wefton";
    fs::create_directories(app / "_internal");
    test::write_text(app / "TrameloPro.exe", "old exe");
    test::write_text(app / "a.dll", "old a");
    test::write_text(app / "_internal" / "config.json", "{}");
    // Taken before unpacking, as the state that a failed attempt has to leave behind, byte for
    // byte.
    const auto before = snapshot(app);
    const std::string zip = platform::path_u8(dir / "update.zip");
    test::write_zip(zip, c.entries);
    if (c.damage) {
      std::string bytes = test::read_text(platform::u8path(zip));
      bytes[1000] ^= 0x5A;  // inside the first entry's data
      test::write_text(platform::u8path(zip), bytes);
    }
    std::string error;
    bool ok = false;
    {
      // The limit applies to the whole process, so the block ends it before the checks run. The
      // optional leaves it unset for rows whose limit is 0.
      std::optional<FileSizeLimit> limit;
      if (c.limit) limit.emplace(c.limit);
      ok = core::unpack_update_package(zip, platform::path_u8(dir.path()), error);
    }
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(snapshot(app), before);
    EXPECT_FALSE(fs::exists(dir / "wefton.update"));
    EXPECT_FALSE(fs::exists(dir / "wefton.old"));
  }
}
