/*
 * Installs, starts, finds and ends the test CAD, and offers small file helpers to the tests. The
 * usual order is install_cad into CAD_HOME, set_scenario, start_cad, then one of the waits, which
 * poll every 0.05 seconds until a window turns up or the time runs out.
 */
#include "wine_cad.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "core/cad/window_toolkit.h"
#include "platform/text.h"
#include "win_api.h"

namespace tramelo::wine {

namespace fs = std::filesystem;
using platform::current;
using platform::u8path;

std::string built_cad_path() {
  return platform::path_u8(u8path(current().app_dir()).parent_path() / "cad" / "HxPDS.exe");
}

std::string install_cad(const std::string& folder, const std::string& exe_name,
                        const std::vector<std::string>& schemes) {
  const fs::path dir = u8path(folder);
  // Creates the install folder too, which the copy below needs.
  fs::create_directories(dir / "CfgFiles");
  const fs::path exe = dir / u8path(exe_name);
  fs::copy_file(u8path(built_cad_path()), exe, fs::copy_options::overwrite_existing);
  for (const auto& s : schemes) std::ofstream(dir / "CfgFiles" / u8path(s)) << "scheme " << s;
  return platform::path_u8(exe);
}

// Matches by image name, so a copy installed under another exe_name is not ended. The wait's
// result is dropped: after 10 seconds this returns even if a CAD process remains.
void kill_cad() {
  current().run_and_wait("taskkill", {"/F", "/IM", "HxPDS.exe"}, 10.0);
  platform::wait_until(current().clock(), [] { return core::hq_process_ids().empty(); }, 10.0,
                       0.05);
}

// Call before start_cad: a process receives its environment at creation, so a running CAD keeps
// its old scenario. The value stays set for later starts.
void set_scenario(const std::string& scenario) {
  set_env("HXPDS_SCENARIO", scenario);
}

platform::Pid start_cad(const std::string& pattern, int show_cmd) {
  std::vector<std::string> args;
  // An empty pattern passes no argument at all, rather than an empty one.
  if (!pattern.empty()) args.push_back(pattern);
  return current().create_process(std::string(CAD_HOME) + "\\HxPDS.exe", args, show_cmd);
}

platform::Hwnd wait_cad_main(double timeout) {
  return platform::wait_until(current().clock(), [] { return core::_yarn_find_hq_main(); },
                              timeout, 0.05);
}

platform::Hwnd wait_cad_window(const std::string& keyword, double timeout, bool visible_only) {
  return platform::wait_until(
      current().clock(), [&] { return core::_yarn_find_window(keyword, visible_only); }, timeout,
      0.05);
}

std::string make_work_dir(const std::string& name) {
  // Seeded once per process; the suffix runs from 0 to 999999, as in "tramelo-wine-update-48213".
  // A folder left by an earlier run may have the same number, so it is cleared before use.
  static std::mt19937 rng{std::random_device{}()};
  const fs::path dir = u8path(current().temp_dir()) /
                       u8path("tramelo-wine-" + name + "-" + std::to_string(rng() % 1000000));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return platform::path_u8(dir);
}

std::string read_file(const std::string& path) {
  // Binary mode keeps line endings as they are on disk.
  std::ifstream in(u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  // A folder gives false, and the error_code overload turns a failed lookup into false instead of
  // an exception.
  return fs::is_regular_file(u8path(path), ec);
}

std::string text_of(platform::Hwnd hwnd) {
  return platform::to_u8(current().get_window_text(hwnd, 1024));
}

}  // namespace tramelo::wine
