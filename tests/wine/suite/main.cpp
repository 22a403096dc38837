// The Wine suite: GoogleTest with the win32 backend on the real clock. The
// same executable also serves as the "second process" of the cross-process
// tests, selected by its first argument:
//   --mutex NAME       exit 183 when the named mutex already existed, else 0
//   --broadcast NAME   broadcast the registered message NAME, exit 0
//   --sleep MS         stay alive MS milliseconds (a program to wait for)
//   --hold-update ROOT for 2.5 s hold what the program and its update's
//                      starter hold while they run: ROOT\_update_wait.lock
//                      and ROOT\wefton\_internal\program.running
// and, by the name it is copied under, as the stand-ins of the update test
// (update_wine_test.cpp): "tar.exe", Windows' tar, which Wine lacks, and
// "TrameloPro.exe", the installed program.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/file_lock.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "update_standins.h"

namespace {

using namespace tramelo::platform;

int child_main(const std::string& mode, const std::string& arg) {
  Platform& p = current();
  if (mode == "--mutex") {
    const MutexResult r = p.create_mutex(to_u16(arg));
    return r.handle == 0 ? 1 : static_cast<int>(r.last_error);
  }
  if (mode == "--sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(arg)));
    return 0;
  }
  if (mode == "--hold-update") {
    std::string error;
    const auto root = u8path(arg);
    if (!hold_until_exit(path_u8(root / "_update_wait.lock"), error) ||
        !hold_until_exit(path_u8(root / "wefton" / "_internal" / "program.running"), error))
      return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return 0;
  }
  if (mode == "--broadcast") {
    const UINT msg = p.register_window_message(to_u16(arg));
    return msg != 0 && p.send_notify_message(HWND_BROADCAST, msg, 0, 0) ? 0 : 1;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  init_default_platform();
  if (const auto code = tramelo::wine::run_update_standin(program_args(argc, argv))) return *code;
  if (argc == 3 && std::string(argv[1]).rfind("--", 0) == 0 &&
      std::string(argv[1]).rfind("--gtest", 0) != 0) {
    // As UTF-8 from the wide command line: a folder may have a Chinese name.
    const auto args = program_args(argc, argv);
    return child_main(args.at(0), args.at(1));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
