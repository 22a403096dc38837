// Registry, drives, shell and data protection of the simulated system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/text.h"
#include "support/sim_env.h"

using namespace tramelo;
using namespace tramelo::platform;

namespace {

const std::u16string UNINSTALL = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

TEST(SimRegistry, ValuesPersistForOtherProcessesAndCompareWithoutCase) {
  test::SimEnv env;
  auto& reg = env.platform().registry();
  RegValue icon;
  icon.type = RegValue::Type::String;
  // The quotes are part of the value; the read through the second platform has to return them
  // unchanged.
  icon.text = u"\"C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe\"";
  ASSERT_TRUE(reg.set_value(RegRoot::LocalMachine, UNINSTALL + u"\\HQPDS16", u"DisplayIcon", icon));
  RegValue n;
  n.type = RegValue::Type::Dword;
  n.dword = 7;
  // Written after HQPDS16 but expected before it in the list below, so the order of creation
  // doesn't decide the order of the subkeys.
  reg.set_value(RegRoot::LocalMachine, UNINSTALL + u"\\Another", u"Count", n);
  reg.create_key(RegRoot::CurrentUser, u"SOFTWARE\\HENGQIANG");

  // A second platform on the same root stands for another process.
  sim::SimOptions o;
  // The root folder is what the two platforms share, so whatever other sees has passed through it.
  o.sim_root = path_u8(env.sim_root());
  o.virtual_clock = true;
  sim::SimPlatform other(o);
  // The path is looked up in lower case, yet the names come back in the case they were created
  // with.
  const auto keys = other.reg_enum_subkeys(RegRoot::LocalMachine, ascii_lower(UNINSTALL));
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, (std::vector<std::u16string>{u"Another", u"HQPDS16"}));
  const auto v = other.reg_get_value(RegRoot::LocalMachine, UNINSTALL + u"\\hqpds16", u"displayicon");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, RegValue::Type::String);
  EXPECT_EQ(v->text, icon.text);
  EXPECT_EQ(other.reg_get_value(RegRoot::LocalMachine, UNINSTALL + u"\\Another", u"Count")->dword, 7u);
  // The same path under the other root finds nothing: the roots are separate trees.
  EXPECT_FALSE(other.reg_get_value(RegRoot::CurrentUser, UNINSTALL + u"\\HQPDS16", u"DisplayIcon"));
  EXPECT_TRUE(other.reg_enum_subkeys(RegRoot::CurrentUser, u"SOFTWARE"));  // parents exist
  EXPECT_FALSE(other.reg_enum_subkeys(RegRoot::CurrentUser, u"SOFTWARE\\Nothing"));
  EXPECT_EQ(other.reg_enum_values(RegRoot::LocalMachine, UNINSTALL + u"\\HQPDS16").size(), 1u);
  // Deletes the key together with the two subkeys below it. other was built long before this and
  // must still notice, so it can't answer from what it read earlier.
  EXPECT_TRUE(reg.delete_key(RegRoot::LocalMachine, UNINSTALL));
  EXPECT_FALSE(other.reg_enum_subkeys(RegRoot::LocalMachine, UNINSTALL));
}

TEST(SimDrives, LettersMapToFoldersAndRemovableComesFromTheEnvironment) {
  ::setenv("TRAMELO_SIM_REMOVABLE", "f, g", 1);
  // The variable is set before the platform is built and removed right after. F and G still count
  // as removable below, so the list is taken up during construction and doesn't leak into other
  // tests.
  test::SimEnv env;
  ::unsetenv("TRAMELO_SIM_REMOVABLE");
  auto& p = env.platform();
  // C becomes a drive because its folder exists; F and G appear in the list without one, since the
  // variable names them. D has neither and reports NoRootDir.
  std::filesystem::create_directories(env.sim_root() / "C");
  EXPECT_EQ(p.native_path("c:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe"),
            env.sim_root() / "C" / "HENGQIANG" / "HQPDS16(x64)" / "HxPDS.exe");
  // A path without a drive letter passes through as it is.
  EXPECT_EQ(p.native_path("/tmp/x"), std::filesystem::path("/tmp/x"));
  EXPECT_EQ(p.logical_drives(), (std::vector<char>{'C', 'F', 'G'}));
  EXPECT_EQ(p.drive_type('C'), DriveType::Fixed);
  EXPECT_EQ(p.drive_type('f'), DriveType::Removable);
  EXPECT_EQ(p.drive_type('D'), DriveType::NoRootDir);
  p.set_removable('E');
  EXPECT_EQ(p.drive_type('E'), DriveType::Removable);
  p.set_removable('F', false);
  // Clearing the removable mark makes F a fixed drive; the letter doesn't vanish.
  EXPECT_EQ(p.drive_type('F'), DriveType::Fixed);
}

TEST(SimShell, OpenPassesThePathAsOneArgumentWithoutAShell) {
  test::SimEnv env;
  const auto bin = env.root() / "bin";
  const auto out = env.root() / "args.txt";
  test::write_text(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                         out.string() + "'\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  // Copied into a string, because the pointer from getenv may go stale once setenv changes the
  // variable.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  // A shell would split this at the space, run the touch and expand the substitution. Both the
  // recorded argument and the missing file pwned show that none of it happened.
  const std::string tricky = (env.root() / "a b; touch pwned $(id)").string();
  const bool ok = env.platform().shell_open(tricky);
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(ok);
  // The opener runs on its own after shell_open returns, so wait up to 200 times 10 ms, or two
  // seconds. The redirection creates the file before the text is in it, hence the short extra
  // sleep.
  for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i) ::usleep(10000);
  ::usleep(20000);
  EXPECT_EQ(test::read_text(out), tricky + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  ::setenv("PATH", (env.root() / "empty").c_str(), 1);
  // PATH names a folder that was not created, so no program can be found and the call has to
  // report failure.
  EXPECT_FALSE(env.platform().explorer_select(tricky));
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST(SimProtect, SealedDataOpensOnlyWithTheUsersKey) {
  test::SimEnv env;
  auto& p = env.platform();
  const auto sealed = p.protect_data("token-123");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->find("token-123"), std::string::npos);
  EXPECT_EQ(p.unprotect_data(*sealed), "token-123");
  auto tampered = *sealed;
  // One flipped bit in the last byte must make opening fail instead of yielding altered text.
  tampered.back() ^= 1;
  EXPECT_FALSE(p.unprotect_data(tampered));
  EXPECT_FALSE(p.unprotect_data("garbage"));
  const auto key = env.home_dir() / ".local" / "share" / "tramelo" / "data.key";
  // The mask keeps the group bits alone: mode 0600 gives none and passes, 0640 leaves the group's
  // read bit and fails.
  EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::group_all,
            std::filesystem::perms::none);
}

}  // namespace
