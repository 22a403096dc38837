// Runs the real tramelo-cli executable, as a script would.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/text.h"
#include "support/cli_runner.h"
#include "support/pds_fixtures.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// What one call of the tool gave: its exit code, or -1 if it did not exit normally, and its
// standard output without the error stream.
struct Run {
  int code;
  std::string out;
};

// The cli's application folder is its own folder, so each test runs a copy
// of the executable from a temporary folder.
class Cli {
 public:
  // TRAMELO_BIN_DIR names the folder of the built tool, with the current folder as the fallback.
  // If the executable is not there, copy_file throws and the test fails before any command runs.
  Cli() {
    const char* bin = std::getenv("TRAMELO_BIN_DIR");
    exe_ = dir_ / "tramelo-cli";
    fs::copy_file(fs::path(bin ? bin : ".") / "tramelo-cli", exe_);
    fs::create_directories(dir_ / "home");
  }
  // Runs the copy through the shell, with HOME set to a folder inside the temporary one so the
  // user's own home is not used. The arguments go in as they are, so a caller must quote spaces,
  // brackets and backslashes itself. The error stream is dropped, which keeps messages there out
  // of the JSON that the tests parse.
  Run operator()(const std::string& args) {
    const std::string cmd = "HOME='" + (dir_ / "home").string() + "' '" + exe_.string() + "' " +
                            args + " 2>/dev/null";
    Run r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    // A line longer than 4095 characters arrives in several pieces, and appending them joins it
    // again. Reading goes on to the end of the output before pclose, so the tool is not cut off
    // while it still writes.
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) r.out += buf.data();
    const int status = pclose(p);
    // pclose returns a wait status, not the exit code itself; the code can be taken out only if
    // the process exited by itself.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  fs::path dir() const { return dir_.path(); }

 private:
  // Declared before the path because members are built in this order and the constructor places
  // the executable inside this folder.
  tramelo::test::TempDir dir_;
  fs::path exe_;
};

}  // namespace

TEST(Cli, VersionAndConfigVerbs) {
  Cli cli;
  auto r = cli("version");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(nlohmann::json::parse(r.out),
            nlohmann::json({{"name", "Tramelo Pro"}, {"version", "2026.09.23.4"}, {"build", "dev"}}));

  r = cli("config path");
  EXPECT_EQ(nlohmann::json::parse(r.out), (cli.dir() / "_internal" / "config.json").string());

  r = cli("config get title");
  EXPECT_EQ(nlohmann::json::parse(r.out), "Wefton上机表");
  // A key that is neither set nor known reads as JSON null, not as an error text.
  r = cli("config get nothing_here");
  EXPECT_TRUE(nlohmann::json::parse(r.out).is_null());

  // Three layers of quoting: C++ turns the literal into '"C:\\x.exe"', the shell takes off the
  // single quotes, and the tool reads the rest as a JSON string, which leaves C:\x.exe.
  r = cli("config set hq_exe_path '\"C:\\\\x.exe\"'");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json({{"ok", true}}));
  r = cli("config get hq_exe_path");
  EXPECT_EQ(nlohmann::json::parse(r.out), "C:\\x.exe");
}

// The program and the tool (here: eight tools) write config.json at once;
// every key written by any of them survives.
TEST(Cli, ConcurrentConfigWritersLoseNoKey) {
  tramelo::test::CliRunner cli;
  constexpr int WRITERS = 8, ROUNDS = 20;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < WRITERS; ++w)
    writers.emplace_back([&, w] {
      for (int r = 0; r < ROUNDS; ++r) {
        // Each thread writes keys of its own, such as k3_7 with the value 7, so 160 different keys
        // are expected. A writer that saved over another's change would show up as a missing key,
        // even though every command had reported success.
        const auto run = cli("config set k" + std::to_string(w) + "_" + std::to_string(r) + " " +
                             std::to_string(r));
        // Counted in an atomic because eight threads share it; the total is checked after the
        // joins.
        if (run.code != 0) ++failures;
      }
    });
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  const auto config = nlohmann::json::parse(
      tramelo::test::read_text(cli.dir() / "_internal" / "config.json"));
  for (int w = 0; w < WRITERS; ++w)
    for (int r = 0; r < ROUNDS; ++r)
      EXPECT_EQ(config.value("k" + std::to_string(w) + "_" + std::to_string(r), -1), r);
  // Writers that have finished must leave no temporary file beside the configuration.
  for (const auto& e : fs::directory_iterator(cli.dir() / "_internal"))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// A configuration that cannot be read is left alone and the tool says so.
TEST(Cli, ConfigSetFailsOnAnUnreadableFile) {
  tramelo::test::CliRunner cli;
  const fs::path config = cli.dir() / "_internal" / "config.json";
  // Makes config.json itself a folder with something inside, so the path exists but cannot be read
  // as a file.
  fs::create_directories(config / "in-the-way");  // exists, but is no file
  const auto r = cli("config set title '\"x\"'");
  EXPECT_EQ(r.code, 1);
  const auto out = nlohmann::json::parse(r.out);
  EXPECT_NE(out.value("error", "").find("存在但无法读取"), std::string::npos) << r.out;
  // The inner folder is still there, so the tool did not clear the path to write a new file.
  EXPECT_TRUE(fs::is_directory(config / "in-the-way"));
}

// A read-only config.json is refused as Windows refuses to replace it: the
// tool says so, the file keeps its settings and stays read-only.
TEST(Cli, ConfigSetLeavesAReadOnlyFile) {
  tramelo::test::CliRunner cli;
  // Creates the file with a known title, which the later read compares with.
  ASSERT_EQ(cli("config set title '\"x\"'").code, 0);
  const fs::path config = cli.dir() / "_internal" / "config.json";
  // Only the file loses its write bits, the folder keeps them. On POSIX a rename over the file
  // would therefore still succeed, so the refusal has to come from the tool looking at the file's
  // own permissions.
  fs::permissions(config, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const auto r = cli("config set title '\"y\"'");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(nlohmann::json::parse(r.out).value("error", "").find("只读"), std::string::npos) << r.out;
  EXPECT_EQ(nlohmann::json::parse(cli("config get title").out), "x");
  EXPECT_EQ(fs::status(config).permissions() & fs::perms::owner_write, fs::perms::none);
  for (const auto& e : fs::directory_iterator(cli.dir() / "_internal"))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  fs::permissions(config, fs::perms::owner_write, fs::perm_options::add);
}

// A value nested deeper than the loader reads is refused before it is stored
// (the next load would count the whole file as corrupt); no depth crashes.
TEST(Cli, ConfigSetRefusesAValueNestedTooDeeply) {
  tramelo::test::CliRunner cli;
  ASSERT_EQ(cli("config set title '\"x\"'").code, 0);
  // The two sides of the limit and one far beyond it: 63 arrays inside the file's object make 64
  // levels and are stored, 64 arrays make 65 and are refused, and 10000 would strain a parser that
  // recurses without a bound.
  for (const int depth : {63, 64, 10000}) {
    SCOPED_TRACE(depth);
    const std::string value = std::string(depth, '[') + std::string(depth, ']');
    const auto r = cli("config set deep '" + value + "'");
    if (depth == 63) {
      EXPECT_EQ(r.code, 0) << r.out;  // 64 levels with the file's own object
      continue;
    }
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(nlohmann::json::parse(r.out).value("error", "").find("嵌套"), std::string::npos) << r.out;
  }
  // Read after the accepted value and both refusals, so it also shows that a file holding the 64
  // levels still loads.
  const auto title = cli("config get title");
  EXPECT_EQ(nlohmann::json::parse(title.out), "x");
  EXPECT_FALSE(fs::exists(cli.dir() / "_internal" / "config.json.bad"));
}

TEST(Cli, BadUsageExitsTwo) {
  Cli cli;
  // Every whole-number option goes through one parser: trailing text is refused
  // everywhere, not accepted by one verb and refused by another.
  for (const char* args : {"", "no-such-verb", "version extra", "config get", "config set k '{bad'",
                           "activity-stats --days 5x", "activity-stats --days 0",
                           "compile --restart 5x x.pds", "compile --width ' 5' x.pds",
                           "thumbnail x.pds 64x 64 o.png"}) {
    // Names the argument string in a failure message, since all cases share one expectation.
    SCOPED_TRACE(args);
    // Code 2 means the command line was wrong, including a value that is not JSON; a valid command
    // that fails in its work, such as a set on a read-only file, gives 1.
    EXPECT_EQ(cli(args).code, 2);
  }
}

TEST(Cli, SimInstallAndTheCadsWindows) {
  Cli cli;
  auto r = cli("sim-install");
  ASSERT_EQ(r.code, 0);
  const auto installed = nlohmann::json::parse(r.out);
  // The tool reports the Windows form of the path, while the file checks below use the host
  // folder, where drive C: is the folder C under the simulation root.
  EXPECT_EQ(installed["exe"], "C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe");
  const fs::path root = installed["sim_root"].get<std::string>();
  EXPECT_EQ(root, cli.dir() / "_internal" / "sim");  // the default root
  EXPECT_TRUE(fs::exists(root / "C" / "HENGQIANG" / "HQPDS16(x64)" / "CfgFiles"));
  EXPECT_NE(tramelo::test::read_text(root / "registry.json").find("InstallLocation"),
            std::string::npos);

  // Written at C/p/x.pds under the root so that the tool can open it as C:\p\x.pds.
  tramelo::test::write_pds(root / "C" / "p" / "x.pds", tramelo::test::typical_pattern());
  r = cli("sim-windows 'C:\\p\\x.pds' --command 42809");
  ASSERT_EQ(r.code, 0);
  const auto out = nlohmann::json::parse(r.out);
  // Set while going through all the windows, so the test does not depend on the order in which
  // they are listed.
  bool main = false, combo = false;
  for (const auto& w : out["windows"]) {
    main = main || w["text"] == "HqPDS - [x.pds]";
    // The controls are searched only in the window with this title; the others count just for the
    // main window check above.
    if (w["text"] != "编译选项") continue;
    for (const auto& c : w["controls"])
      combo = combo || (c["id"] == 3259 && c["items"].size() == 14);
  }
  EXPECT_TRUE(main);
  EXPECT_TRUE(combo);
  EXPECT_EQ(cli("sim-windows x.pds --scenario nonsense").code, 2);
}

TEST(Cli, CadFindAndCopList) {
  Cli cli;
  auto r = cli("cad-find");
  ASSERT_EQ(r.code, 0);
  // Having no CAD is a normal answer, with exit code 0 and an empty path, and the list of schemes
  // is then an empty array.
  EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json({{"exe", ""}}));
  EXPECT_EQ(nlohmann::json::parse(cli("cop-list").out), nlohmann::json::array());

  ASSERT_EQ(cli("sim-install").code, 0);
  r = cli("cad-find");
  EXPECT_EQ(nlohmann::json::parse(r.out)["exe"], "C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe");
  // The path is now in the settings too, although this test never set it with the config verb.
  EXPECT_EQ(nlohmann::json::parse(cli("config get hq_exe_path").out),
            "C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe");
  const auto cops = nlohmann::json::parse(cli("cop-list").out);
  // Stops here if the output is an error object, before the loop treats its values as names.
  ASSERT_TRUE(cops.is_array());
  EXPECT_GE(cops.size(), 2u);
  for (const auto& name : cops) {
    const auto n = name.get<std::string>();
    // The last four characters are compared in lower case, so a name ending in .COP passes as
    // well. A name shorter than four characters would make substr throw, which also fails the
    // test.
    EXPECT_EQ(tramelo::platform::ascii_lower(n.substr(n.size() - 4)), ".cop") << n;
  }
  EXPECT_EQ(cli("cop-list extra").code, 2);
}
