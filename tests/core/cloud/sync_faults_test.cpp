// Broken transfers, failing requests and a sync process killed mid-run: the
// next sync converges and no file is lost or truncated on either side.
#include "core/cloud/cloud_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/cli_runner.h"

// POSIX leaves the declaration of environ to the program; CliProcess copies the child's
// environment from it.
extern char** environ;

namespace tramelo::test {
namespace {

// Distinct bytes per file, large enough that half a transfer is a real cut.
Tree make_files(const std::string& prefix, int count, std::size_t size) {
  Tree t;
  for (int i = 0; i < count; ++i) {
    // File i is size + i bytes long, so the files of one set differ in length as well as in
    // content: six files of 200000 end at 200005 bytes.
    std::string bytes(size + static_cast<std::size_t>(i), '\0');
    // File 0 starts 0, 31, 62 and file 1 starts 7, 38, 69. Since 31 and 251 share no factor, the
    // pattern repeats only after 251 bytes, so a shifted or cut transfer shows up in a comparison.
    for (std::size_t k = 0; k < bytes.size(); ++k)
      bytes[k] = static_cast<char>((k * 31 + static_cast<std::size_t>(i) * 7) % 251);
    t[prefix + std::to_string(i) + ".pds"] = bytes;
  }
  return t;
}

// Takes its first tree by value and adds to the copy. For a name in both trees the first one's
// bytes stay; the callers use different prefixes, so the result is a plain union.
Tree merged(Tree a, const Tree& b) {
  a.insert(b.begin(), b.end());
  return a;
}

TEST_F(CloudSyncTest, BrokenTransfersAndAFailedRequestAreRepairedByTheNextSync) {
  const auto local = make_files("local/", 6, 200000);
  const auto remote = make_files("remote/", 4, 200000);
  put_files(folder(), local);
  // A second folder puts the remote files into the cloud, so the sync under test has six files to
  // upload and four to download.
  TempDir other;
  put_files(other.path(), remote);
  core::cloud_sync_folder(cloud, other.str(), "local");

  // Each fault hits one request: a cut upload, a cut download, and an upload refused with status
  // 500 when it is registered. That makes the three failures expected below.
  server.fault("drop", "/blob/upload/");
  server.fault("drop", "/blob/download/");
  server.fault("status", "/api/patterns/upload", 500, R"({"detail":"内部错误"})");
  const auto broken = sync();
  EXPECT_EQ(broken.failed, 3) << log_text();
  // The detail text of the server's JSON answer has to reach the log line, not just the status
  // code.
  EXPECT_NE(log_text().find("上传失败 内部错误"), std::string::npos) << log_text();
  EXPECT_NE(log_text().find("下载失败 下载连接失败："), std::string::npos) << log_text();

  const auto repaired = sync();
  EXPECT_EQ(repaired.failed, 0) << log_text();
  // Only the remainder is moved: the two failed uploads and the one failed download. Higher
  // numbers would mean that finished transfers were repeated.
  EXPECT_EQ(repaired.uploaded, 2) << log_text();
  EXPECT_EQ(repaired.downloaded, 1) << log_text();
  const auto everything = merged(local, remote);
  // Whole trees are compared, bytes included, so a truncated file fails here even if the counters
  // look right.
  EXPECT_EQ(local_tree(folder()), everything);
  EXPECT_EQ(cloud_tree(), everything);
}

// tramelo-cli started with its own application and home folders; stdout is read line by line.
class CliProcess {
 public:
  // Starts the program with its standard output on a pipe. The strings live in argv_s and env_s,
  // and the pointer arrays are filled only once those are complete, because a growing vector would
  // move its strings and leave the pointers dangling.
  CliProcess(const CliRunner& runner, const std::vector<std::string>& args) {
    std::vector<std::string> argv_s = {(runner.dir() / "tramelo-cli").string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The inherited HOME is left out below, so the child finds a single HOME, the runner's own,
    // and does not touch the settings of whoever runs the tests.
    std::vector<std::string> env_s = {"HOME=" + (runner.dir() / "home").string()};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("HOME=", 0) != 0) env_s.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end becomes the child's standard output, and the child drops the read end it has
    // no use for.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's copy of the write end must be closed before reading: while it is open,
    // read_line would wait forever instead of seeing the end of the output.
    out_ = ::fdopen(fds[0], "r");
  }
  // SIGKILL cannot be caught, so the child gets no chance to tidy up. Waiting for it afterwards
  // means the process is really gone when the destructor returns, and the next sync does not
  // overlap with it.
  ~CliProcess() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::fclose(out_);
  }
  // Blocks until a line arrives and returns false at the end of the output. The line keeps its
  // line feed, and one longer than 4095 bytes comes in several parts.
  bool read_line(std::string& line) {
    char buf[4096];
    if (!std::fgets(buf, sizeof buf, out_)) return false;
    line = buf;
    return true;
  }

 private:
  pid_t pid_ = 0;
  FILE* out_ = nullptr;
};

// Starts `sync DIR`, kills it with SIGKILL after `lines` log lines.
void kill_sync_after(const CliRunner& cli, const fs::path& dir, int lines) {
  // The kill is the destructor of p at the end of this scope, also when the output ends before the
  // wanted number of lines.
  CliProcess p(cli, {"sync", dir.string()});
  std::string line;
  for (int i = 0; i < lines && p.read_line(line); ++i) {
    // A line that is not a log line would be the closing summary, meaning the run had finished
    // before it could be killed.
    ASSERT_EQ(line.rfind("{\"log\":", 0), 0u) << line;
  }
}

TEST_F(CloudSyncTest, ASyncKilledMidRunIsCompletedByTheNextOne) {
  CliRunner cli;
  ASSERT_EQ(cli("login demo demo123").code, 0);
  const auto files = make_files("k/", 30, 60000);
  put_files(folder(), files);

  // Four log lines out of thirty files leave the run well short of its end.
  kill_sync_after(cli, folder(), 4);
  auto done = cli("sync " + shell_quote(folder().string()));
  EXPECT_EQ(done.code, 0) << done.out;
  EXPECT_NE(done.out.find("\"failed\":0"), std::string::npos) << done.out;
  EXPECT_EQ(cloud_tree(), files);
  EXPECT_EQ(local_tree(folder()), files);

  // The other way: an empty folder filled from the cloud, killed half-way.
  TempDir second;
  kill_sync_after(cli, second.path(), 4);
  done = cli("sync " + shell_quote(second.str()));
  EXPECT_EQ(done.code, 0) << done.out;
  EXPECT_NE(done.out.find("\"failed\":0"), std::string::npos) << done.out;
  // The temporaries of the killed download are gone; the files are whole.
  EXPECT_EQ(local_tree(second.path()), files);
  EXPECT_EQ(cloud_tree(), files) << "a temporary reached the cloud";
}

TEST_F(CloudSyncTest, CliSyncStreamsLogLinesAndReportsAHeldRun) {
  CliRunner cli;
  ASSERT_EQ(cli("login demo demo123").code, 0);
  put_files(folder(), {{"a.pds", "a"}, {"b.pds", "b"}});
  auto r = cli("sync " + shell_quote(folder().string()));
  EXPECT_EQ(r.code, 0);
  // The text is compared byte for byte because programs read it: one log object per line in name
  // order, then the summary with its keys in this order.
  EXPECT_EQ(r.out,
            "{\"log\":\"↑ a.pds 1B 上传成功\"}\n{\"log\":\"↑ b.pds 1B 上传成功\"}\n"
            "{\"summary\":{\"uploaded\":2,\"downloaded\":0,\"skipped\":0,\"failed\":0,"
            "\"del_cloud\":0,\"del_local\":0,\"conflicts\":0,\"left_alone\":0},\"held\":false}\n");
  fs::remove(folder() / "a.pds");
  fs::remove(folder() / "b.pds");
  r = cli("sync " + shell_quote(folder().string()));
  // Both files known to the manifest are gone and the folder is empty, so the two cloud deletions
  // are held. A held run exits with 1 and prints only the counts, with no summary.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "{\"held\":true,\"delete_local\":0,\"delete_cloud\":2}\n");
  r = cli("sync " + shell_quote(folder().string()) + " --confirm-deletions");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(cloud_tree().empty());

  r = cli("cloud-put " + shell_quote((env.root() / "sync").string() + "/../sync") + " x");
  EXPECT_EQ(r.code, 1) << r.out;
  write_text(env.root() / "one.pds", "one");
  r = cli("cloud-put " + shell_quote((env.root() / "one.pds").string()) + " 目录/one.pds");
  EXPECT_EQ(r.code, 0) << r.out;
  r = cli("cloud-ls");
  const auto ls = nlohmann::json::parse(r.out);
  // The confirmed sync emptied the cloud, so the file just put there is the only entry.
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_EQ(ls[0]["name"], "目录/one.pds");
  EXPECT_EQ(ls[0]["size"], 3);
  EXPECT_EQ(ls[0]["version"], 1);
  r = cli("cloud-get 目录/one.pds " + shell_quote((env.root() / "got").string()));
  EXPECT_EQ(r.code, 0) << r.out;
  // The folder part of the cloud name is created again below the target folder.
  EXPECT_EQ(read_text(env.root() / "got" / "目录" / "one.pds"), "one");
  EXPECT_EQ(cli("cloud-rm 目录/one.pds").code, 0);
  EXPECT_EQ(cli("cloud-ls").out, "[]\n");
  EXPECT_EQ(nlohmann::json::parse(cli("whoami").out)["username"], "demo");
  EXPECT_EQ(cli("logout").out, "{\"ok\":true}\n");
  EXPECT_EQ(cli("whoami").code, 1);
}

TEST_F(CloudSyncTest, OneSyncPerFolderAndAGoneServerEndsTheRunWithOneLine) {
  put_files(folder(), make_files("", 8, 1000));
  // A second sync of the folder started while the first runs (from its
  // progress callback) ends at once.
  core::SyncSummary inner;
  std::vector<std::string> inner_log;
  core::Progress first;
  first.on_status = [&](const std::string&) {
    // The status callback runs many times. The refusal line written by the first inner run fills
    // inner_log, so no second one is started.
    if (inner_log.empty())
      inner = core::cloud_sync_folder(cloud, folder().string(), "local", {},
                                      [&](auto, auto, auto detail) { inner_log.push_back(detail); });
  };
  core::cloud_sync_folder(cloud, folder().string(), "local", first);
  EXPECT_TRUE(inner.aborted);
  EXPECT_EQ(inner_log, std::vector<std::string>{"该文件夹正在同步"});
  EXPECT_EQ(cloud_tree().size(), 8u);

  // The server goes away after the list: three failures, then one line.
  put_files(folder(), make_files("more/", 10, 1000));
  std::size_t actions = 0;
  core::Progress cut;
  cut.on_status = [&](const std::string& text) {
    // Stops the server once, at the first upload message; the prefix test comes first, so other
    // messages do not advance the counter.
    if (text.rfind("上传 ", 0) == 0 && ++actions == 1) server.stop();
  };
  const auto s = core::cloud_sync_folder(
      cloud, folder().string(), "local", cut,
      [&](const std::string& sym, const std::string& name, const std::string& detail) {
        log.push_back(sym + " " + name + " " + detail);
      });
  server.restart();
  EXPECT_TRUE(s.aborted);
  // Ten uploads were waiting, yet only three are tried before the run gives up, and the notice
  // about the lost connection is the last log line.
  EXPECT_EQ(s.failed, 3) << log_text();
  EXPECT_NE(log.back().find("服务器连接中断，已停止本次同步"), std::string::npos) << log_text();
  // The next run finishes the job.
  EXPECT_EQ(sync().uploaded, 10) << log_text();
}

TEST_F(CloudSyncTest, CliSignsInFromStandardInputExitsOneOnFailuresAndReachesVersions) {
  CliRunner cli;
  write_text(env.root() / "pw", "demo123\n");
  auto r = cli("login demo --password-stdin < " + shell_quote((env.root() / "pw").string()));
  ASSERT_EQ(r.code, 0) << r.out;
  // The password file above ends in a line feed and still signs in, so the line feed is not taken
  // as part of the password.
  EXPECT_EQ(cli("login demo < /dev/null").code, 2);  // no terminal, no password: usage

  write_text(env.root() / "v.pds", "first");
  cli("cloud-put " + shell_quote((env.root() / "v.pds").string()) + " v.pds");
  write_text(env.root() / "v.pds", "second!");
  cli("cloud-put " + shell_quote((env.root() / "v.pds").string()) + " v.pds");
  r = cli("cloud-versions v.pds");
  const auto versions = nlohmann::json::parse(r.out);
  ASSERT_EQ(versions.size(), 2u) << r.out;
  // Putting the same name twice makes two versions, listed newest first; the older one has the
  // five bytes of "first".
  EXPECT_EQ(versions[0]["version"], 2);
  EXPECT_EQ(versions[1]["size"], 5);
  r = cli("cloud-get v.pds " + shell_quote((env.root() / "old").string()) + " --version 1");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(read_text(env.root() / "old" / "v.pds"), "first");
  EXPECT_EQ(cli("cloud-get v.pds " + shell_quote((env.root() / "old").string()) + " --version 9").code, 1);

  // The sync folder is empty, so the sync has exactly v.pds to download. The fault breaks that one
  // transfer, and a single failed file is enough for exit code 1.
  server.fault("status", "/blob/download/", 500);
  r = cli("sync " + shell_quote(folder().string()));
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("\"failed\":1"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tramelo::test
