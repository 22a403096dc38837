// Single-instance objects shared between real processes: the named mutex,
// registered message numbers and the broadcast of a registered message.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/text.h"
#include "support/sim_env.h"
#include "support/temp_dir.h"

extern char** environ;

using namespace tramelo;
using namespace tramelo::platform;

namespace {

const std::u16string MUTEX = u"Global\\TRAMELO_PRO_SINGLE_V1";
const std::u16string SHOW = u"TRAMELO_PRO_SHOW";

// Platforms with the same runtime_dir see each other's mutexes and broadcasts, across processes
// too, while each may keep its own root for files.
std::unique_ptr<sim::SimPlatform> platform_in(const std::string& runtime_dir,
                                              const std::string& root) {
  sim::SimOptions o;
  o.runtime_dir = runtime_dir;
  o.sim_root = root;
  o.virtual_clock = true;
  return std::make_unique<sim::SimPlatform>(o);
}

// Runs this test program again as the other process, doing `role`.
int run_child(const std::string& role, const std::string& runtime_dir,
              const std::string& extra = "") {
  // These entries go in front of the inherited ones because getenv returns the first match, so a
  // value of the same name already in the environment can't win.
  std::vector<std::string> env_strings = {"TRAMELO_SIM_CHILD=" + role,
                                          "TRAMELO_SIM_CHILD_DIR=" + runtime_dir,
                                          "TRAMELO_SIM_CHILD_ARG=" + extra};
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  // The pointers refer into env_strings, so they are collected only once that vector has stopped
  // growing.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe";
  std::string filter = "--gtest_filter=SimInstanceChild.Run";
  std::vector<char*> argv = {exe.data(), filter.data(), nullptr};
  pid_t pid = 0;
  // -1 stands for a child that could not be started or did not exit normally. Exit codes run from
  // 0 to 255, so the two can't be confused.
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child's half of the tests below. In an ordinary run the role variable is not set and the
// test is skipped.
TEST(SimInstanceChild, Run) {
  const char* role = std::getenv("TRAMELO_SIM_CHILD");
  if (!role) GTEST_SKIP() << "only runs as the second process of another test";
  test::TempDir root;
  auto p = platform_in(std::getenv("TRAMELO_SIM_CHILD_DIR"), root.str());
  const std::string r = role;
  // Kept if the role is unknown, so a misspelt role can't pass for success.
  int code = 99;
  if (r == "mutex") {
    const auto m = p->create_mutex(MUTEX);
    // 0 means that the mutex was new, 183 that another holder exists, and 2 that no handle was
    // given.
    code = m.handle == 0 ? 2 : (m.last_error == ERROR_ALREADY_EXISTS ? 183 % 256 : 0);
  } else if (r == "wake") {
    const UINT msg = p->register_window_message(u"tramelo_pro_show");  // any case
    const bool same = std::to_string(msg) == std::getenv("TRAMELO_SIM_CHILD_ARG");
    code = same && p->send_notify_message(HWND_BROADCAST, msg, 0, 0) ? 0 : 3;
  }
  // Ends the process here with code as its status, before the test framework can replace it with
  // its own result.
  std::_Exit(code);
}

TEST(SimInstance, MutexIsHeldAcrossProcessesUntilItsHandleCloses) {
  test::TempDir dir;
  const auto rt = (dir / "rt").string();
  auto p = platform_in(rt, (dir / "root").string());
  const auto first = p->create_mutex(MUTEX);
  ASSERT_NE(first.handle, 0u);
  EXPECT_EQ(first.last_error, 0u);
  EXPECT_EQ(run_child("mutex", rt), 183);
  // Within the process a second create of the name also finds it taken.
  const auto again = p->create_mutex(MUTEX);
  EXPECT_EQ(again.last_error, ERROR_ALREADY_EXISTS);
  EXPECT_NE(again.handle, 0u);
  // Two handles to the one name are open at this point. Both are closed before the child is
  // expected to find the name free.
  p->close_handle(again.handle);
  p->close_handle(first.handle);
  EXPECT_EQ(run_child("mutex", rt), 0);
}

TEST(SimInstance, RuntimeFolderOfAnotherOwnerOrOpenToOthersIsNotUsed) {
  test::TempDir dir;
  const auto open_dir = dir / "open";
  std::filesystem::create_directories(open_dir);
  std::filesystem::permissions(open_dir, std::filesystem::perms::all);
  auto p = platform_in(open_dir.string(), (dir / "root").string());
  const auto m = p->create_mutex(MUTEX);
  EXPECT_EQ(m.handle, 0u);  // no handle: the program starts rather than refuses
  EXPECT_EQ(m.last_error, 0u);
  // Message numbers don't depend on the folder: they are still given out, from 0xC000 upwards.
  EXPECT_GE(p->register_window_message(SHOW), 0xC000u);
}

TEST(SimInstance, RegisteredBroadcastWakesTheOtherProcess) {
  test::TempDir dir;
  const auto rt = (dir / "rt").string();
  auto p = platform_in(rt, (dir / "root").string());
  const UINT msg = p->register_window_message(SHOW);
  EXPECT_GE(msg, 0xC000u);
  EXPECT_LE(msg, 0xFFFFu);
  EXPECT_NE(p->register_window_message(u"ANOTHER_NAME"), msg);
  EXPECT_EQ(p->register_window_message(SHOW), msg);
  EXPECT_EQ(p->register_window_message(u""), 0u);

  // Atomic because the listener may be called on another thread while this one polls.
  std::atomic<UINT> got{0};
  p->listen_broadcast([&](UINT m) { got = m; });
  ASSERT_EQ(run_child("wake", rt, std::to_string(msg)), 0);
  // The other process works in real time, so the virtual clock is no help here. The loop waits at
  // most 500 times 10 ms, about 5 s, and stops at the first message.
  for (int i = 0; i < 500 && got == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(got.load(), msg);

  // A socket left by a process that died is cleared by the next broadcast.
  const auto stale = dir / "rt" / "bcast-999999.sock";
  // A plain file under a socket's name stands in for the leftover: nothing listens on it, so the
  // broadcast must get past it, delete it and still reach this process.
  test::write_text(stale, "");
  got = 0;
  p->send_notify_message(HWND_BROADCAST, msg, 0, 0);
  for (int i = 0; i < 500 && got == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(got.load(), msg);  // this process's own windows hear it too
  EXPECT_FALSE(std::filesystem::exists(stale));
}

}  // namespace
