#include <gtest/gtest.h>

#include <filesystem>

#include "core/update/package.h"
#include "core/update/signature.h"
#include "core/update/update_script.h"
#include "platform/text.h"
#include "support/sim_env.h"
#include "support/update_server.h"

using namespace tramelo;
namespace fs = std::filesystem;

namespace {

std::string signed_zip(const test::TempDir& dir,
                       const std::vector<std::pair<std::string, std::string>>& entries,
                       std::string* signature) {
  const std::string path = platform::path_u8(dir / "update.zip");
  test::write_zip(path, entries);
  *signature = *core::sign_bytes(test::read_text(platform::u8path(path)), test::dev_signing_key());
  return path;
}

}  // namespace

TEST(UpdatePackage, DevelopmentKeyIsBuiltIn) {
  EXPECT_EQ(core::public_key_of(test::dev_signing_key()), core::update_public_key());
}

TEST(UpdatePackage, SignedPackageVerifiesAndLists) {
  test::TempDir dir;
  std::string sig;
  const auto path = signed_zip(dir, {{"wefton/", ""}, {"wefton/TrameloPro.exe", "MZ"},
                                     {"wefton/说明.txt", "新"}}, &sig);
  const auto check = core::verify_update_package(path, sig + "\n", core::update_public_key());
  ASSERT_TRUE(check.ok) << check.error;
  EXPECT_EQ(check.entries,
            (std::vector<std::string>{"wefton/", "wefton/TrameloPro.exe", "wefton/说明.txt"}));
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
    bool no_signature = false;
  };
  const Case cases[] = {
      {"one byte changed", true, std::nullopt},
      {"no signature", false, std::nullopt, true},
      {"signature of other bytes", false, *core::sign_bytes("other", test::dev_signing_key())},
      {"garbage signature", false, std::string("zz")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    std::string sig;
    const auto path = signed_zip(dir, {{"wefton/a.txt", "a"}}, &sig);
    if (c.tamper) {
      std::string bytes = test::read_text(platform::u8path(path));
      bytes[bytes.size() / 2] ^= 1;
      test::write_text(platform::u8path(path), bytes);
    }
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
  for (const char* name : {"wefton/x", "wefton/..x", "wefton/x..", "a/b/"})
    EXPECT_FALSE(core::unsafe_entry_reason(name)) << name;
  // One top folder: nothing may land beside the installed program's folder.
  for (const char* name : {"a/b/", "x.dll", "wefton", "weftonx/a", "Wefton/a", "other/wefton/a"})
    EXPECT_TRUE(core::outside_top_folder_reason(name)) << name;
  for (const char* name : {"wefton/", "wefton/a", "wefton\\a\\b"})
    EXPECT_FALSE(core::outside_top_folder_reason(name)) << name;

  // Signed by the maker and still refused, before anything is unpacked.
  for (const char* bad : {"../x", "wefton/a/C:evil.bat", "beside.dll"}) {
    SCOPED_TRACE(bad);
    test::TempDir dir;
    std::string sig;
    const auto path = signed_zip(dir, {{"wefton/a.txt", "a"}, {bad, "evil"}}, &sig);
    const auto check = core::verify_update_package(path, sig, core::update_public_key());
    EXPECT_FALSE(check.ok);
    EXPECT_NE(check.error.find(bad), std::string::npos) << check.error;
    EXPECT_TRUE(fs::is_empty(dir.path()));  // the package went, nothing came out of it
  }
}

TEST(UpdateScript, QuotesEveryPathAndReadsAsUtf8) {
  test::SimEnv env;
  test::TempDir dir;
  const std::string root = platform::path_u8(dir / "安装 & 目录");
  fs::create_directories(platform::u8path(root));
  const std::string zip = platform::path_u8(dir / "临时" / "tramelo_client_update.zip");
  const auto r = core::write_update_bat(zip, root, 4242);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, platform::path_u8(platform::u8path(root) / "_update_apply.bat"));
  const std::string text = test::read_text(platform::u8path(r.path));

  EXPECT_EQ(text.rfind("@echo off\r\nchcp 65001 >nul\r\n", 0), 0u);  // no byte-order mark
  // Nothing but ASCII before the code page switch; the paths follow in UTF-8.
  const auto first_non_ascii =
      std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
  EXPECT_GT(first_non_ascii - text.begin(), static_cast<long>(text.find("chcp 65001")));
  EXPECT_NE(text.find("set PKG=\"" + zip + "\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("set ROOT=\"" + root + "\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("wefton"), std::string::npos);
  EXPECT_NE(text.find("tar.exe\" -xf %PKG% -C %ROOT%"), std::string::npos);
  EXPECT_NE(text.find("set PID=4242"), std::string::npos);
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  EXPECT_EQ(text.rfind("del /f /q \"%~f0\" >nul 2>&1\r\n"), text.size() - 28);

  // Paths cmd cannot carry inside quotes are refused, not interpolated.
  for (const char* bad : {"C:\\a\"b", "C:\\100%", "C:\\a\r\nrd /s /q C:\\"})
    EXPECT_FALSE(core::quote_cmd_arg(bad)) << bad;
  EXPECT_FALSE(core::write_update_bat("C:\\%PATH%\\u.zip", root, 1).ok);
  EXPECT_EQ(core::update_launch_arguments("C:\\程序\\_update_apply.bat"),
            "/c start \"\" \"C:\\程序\\_update_apply.bat\"");

  // A drive root: backslashes before the closing quote are doubled, or a
  // program reading its command line takes "C:\" as an escaped quote.
  EXPECT_EQ(core::quote_cmd_arg("C:\\"), "\"C:\\\\\"");
  EXPECT_EQ(core::quote_cmd_arg("D:\\a b\\\\"), "\"D:\\a b\\\\\\\\\"");
  EXPECT_EQ(core::quote_cmd_arg("C:\\a\\b"), "\"C:\\a\\b\"");
}

TEST(UpdateScript, RunsOnlyFromTheLayoutThePackageReplaces) {
  for (const char* ok : {"C:\\wefton\\TrameloPro.exe", "D:\\工具\\WEFTON\\trameloPro.EXE",
                         "/opt/x/wefton/TrameloPro.exe"})
    EXPECT_FALSE(core::update_layout_problem(ok)) << ok;
  for (const char* bad : {"C:\\Tramelo-Pro\\tramelo.exe", "C:\\wefton\\tramelo.exe",
                          "C:\\other\\TrameloPro.exe", "TrameloPro.exe"})
    EXPECT_TRUE(core::update_layout_problem(bad)) << bad;
}
