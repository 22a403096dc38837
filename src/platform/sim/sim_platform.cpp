/*
 * Sets up the simulated platform and answers for its drives, paths, folders and compound files.
 * The constructor settles the folders first, because the registry file and the drives live under
 * the simulation root, then builds the clock, the desktop that runs on it, and the CAD world. A
 * drive letter exists exactly as long as its folder does under that root; the removable set only
 * changes the type reported for it. Operations on files ask the CAD world first, so a file it
 * holds fails as it would on Windows.
 */
#include "platform/sim/sim_platform.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <system_error>

#include "platform/compound_file.h"
#include "platform/md5.h"
#include "platform/sim/cad/cad_world.h"
#include "platform/text.h"

namespace tramelo::platform::sim {

namespace fs = std::filesystem;

// When the link cannot be read, the current folder stands in for the executable's.
std::string executable_dir() {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return path_u8(fs::current_path(ec));
  return path_u8(exe.parent_path());
}

SimPlatform::SimPlatform(SimOptions options) : options_(std::move(options)) {
  // The home folder and the simulation root are each taken from the options first, then from the
  // environment, then from a default; a variable that is set but empty counts as unset. The
  // application folder must come first, since the default root is built from it.
  app_dir_ = options_.app_dir.empty() ? executable_dir() : options_.app_dir;
  if (!options_.home_dir.empty()) {
    home_dir_ = options_.home_dir;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    home_dir_ = h;
  } else {
    home_dir_ = "/";
  }
  if (!options_.sim_root.empty()) {
    sim_root_ = options_.sim_root;
  } else if (const char* r = std::getenv("TRAMELO_SIM_ROOT"); r && *r) {
    sim_root_ = r;
  } else {
    sim_root_ = path_u8(u8path(app_dir_) / "_internal" / "sim");
  }
  snap_ = options_.snap_to_default_button;
  // The order of the tests is the precedence: without virtual_clock the other two options are not
  // looked at.
  clock_ = !options_.virtual_clock          ? make_real_clock()
           : options_.real_wall_time      ? make_virtual_clock_real_wall()
           : options_.virtual_wall_origin ? make_virtual_clock(*options_.virtual_wall_origin)
                                          : make_virtual_clock();
  desktop_ = std::make_unique<Desktop>(*clock_);
  registry_ = std::make_unique<SimRegistry>(path_u8(u8path(sim_root_) / "registry.json"));
  instance_ = std::make_unique<InstanceObjects>(options_.runtime_dir);
  // Receives this whole object, so it is built after the clock, desktop, registry and instance
  // objects.
  cad_ = std::make_unique<cad::CadWorld>(*this);
  cad_->register_program(*desktop_);

  // A removable stick for the USB send, named in the environment ("E" or "E,F").
  if (const char* r = std::getenv("TRAMELO_SIM_REMOVABLE"); r && *r) {
    for (const char* p = r; *p; ++p) {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
      // Characters other than letters are passed over, so "E,F", "e f" and "EF" all mark E and F.
      if (c >= 'A' && c <= 'Z') set_removable(c, true);
    }
  }
}

SimPlatform::~SimPlatform() {
  // The real clock's pump may be running a program's event: stop it before
  // the desktop that its events work on goes away.
  clock_.reset();
  // Left to themselves, the members would go in reverse order of declaration, with the clock after
  // the desktop; the explicit resets put the clock first and still end the CAD world before the
  // desktop.
  cad_.reset();
  desktop_.reset();
  for (auto& [h, e] : handles_)
    if (e.lock_fd >= 0) ::close(e.lock_fd);
}

// ---- drives ----
void SimPlatform::set_removable(char letter, bool removable) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (letter < 'A' || letter > 'Z') return;
  std::lock_guard lock(state_mutex_);
  if (removable) {
    std::error_code ec;
    // logical_drives and drive_type go by the folder, so without it the marked drive would not
    // show up.
    fs::create_directories(u8path(sim_root_) / std::string(1, letter), ec);
    removable_.insert(letter);
  } else {
    // The folder stays, so the drive turns into a fixed one instead of vanishing.
    removable_.erase(letter);
  }
}

std::vector<char> SimPlatform::logical_drives() {
  std::vector<char> out;
  std::error_code ec;
  for (char c = 'C'; c <= 'Z'; ++c)
    if (fs::is_directory(u8path(sim_root_) / std::string(1, c), ec)) out.push_back(c);
  return out;
}

DriveType SimPlatform::drive_type(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  std::error_code ec;
  // The folder is tested before the removable set: a letter still marked removable reports
  // NoRootDir once its folder is gone, like a stick pulled out.
  if (letter < 'C' || letter > 'Z' ||
      !fs::is_directory(u8path(sim_root_) / std::string(1, letter), ec))
    return DriveType::NoRootDir;
  std::lock_guard lock(state_mutex_);
  return removable_.count(letter) ? DriveType::Removable : DriveType::Fixed;
}

// Maps a Windows path to the folder that stands for its drive: "e:\jobs\x.pds" becomes
// "E/jobs/x.pds" under the simulation root. The letter is raised because Linux folder names are
// case-sensitive; the rest keeps its case. A path without a drive letter only has its backslashes
// turned.
fs::path SimPlatform::native_path(std::string_view path) {
  std::string p(path);
  for (auto& c : p)
    if (c == '\\') c = '/';
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    char letter = p[0];
    if (letter >= 'a') letter = static_cast<char>(letter - 'a' + 'A');
    // Leading slashes must go, because appending an absolute path with operator/ would discard the
    // drive folder and lead to the real file system root.
    std::string rest = p.substr(2);
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    auto root = u8path(sim_root_) / std::string(1, letter);
    return rest.empty() ? root : root / u8path(rest);
  }
  return u8path(p);
}

bool SimPlatform::replace_file(const std::string& from, const std::string& to,
                               std::string& error) {
  // Both paths are used as given, without the drive mapping of native_path, so callers pass native
  // ones.
  if (cad().holds_open(to)) {
    error = "sharing violation: the CAD keeps the file open";
    return false;
  }
  // Windows refuses to move a file over a read-only one (the attribute is
  // the user's "do not change"), where POSIX renames over it: the simulated
  // desktop keeps the Windows rule, so everything that replaces files meets
  // it on Linux too. The text is what a Chinese Windows says.
  std::error_code ec;
  const auto target = fs::status(u8path(to), ec);
  // A target that does not exist is no regular file, so it passes this test and the rename simply
  // creates it.
  if (!ec && fs::is_regular_file(target) &&
      (target.permissions() & fs::perms::owner_write) == fs::perms::none) {
    error = "error 5: 拒绝访问。";
    return false;
  }
  ec.clear();
  fs::rename(u8path(from), u8path(to), ec);
  if (ec) error = ec.message();
  return !ec;
}

// ---- known folders ----
std::string SimPlatform::home_dir() { return home_dir_; }

std::string SimPlatform::desktop_dir() {
  std::error_code ec;
  const auto desk = u8path(home_dir_) / "Desktop";
  if (fs::is_directory(desk, ec)) return path_u8(desk);
  return home_dir_;
}

std::string SimPlatform::temp_dir() {
  std::error_code ec;
  const auto t = fs::temp_directory_path(ec);
  // temp_directory_path reports an error when, for example, TMPDIR names something that is not a
  // folder.
  return ec ? std::string("/tmp") : path_u8(t);
}

std::string SimPlatform::app_dir() { return app_dir_; }

std::optional<std::string> SimPlatform::get_env(std::string_view name) {
  // Copied into a string because getenv needs a terminating zero, which a string_view does not
  // promise. A variable set to nothing returns an empty string, and only an unset one gives
  // nullopt.
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string SimPlatform::fonts_dir() { return "/usr/share/fonts"; }

// ---- compound files, digest ----
std::optional<std::vector<std::uint8_t>> SimPlatform::read_root_stream(const std::string& path,
                                                                       std::string_view name) {
  // Reading is refused on denies_readers, whereas replacing and writing are refused on holds_open.
  // Each way out sets the last error, so a caller can tell a sharing violation from other
  // failures, and a success clears an earlier code.
  if (cad().denies_readers(path)) {
    set_last_error(ERROR_SHARING_VIOLATION);
    return std::nullopt;
  }
  std::uint32_t error = ERROR_SUCCESS;
  auto out = detail::read_compound_stream(path, name, &error);
  set_last_error(out ? ERROR_SUCCESS : error);
  return out;
}
bool SimPlatform::write_compound_file(
    const std::string& path,
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& streams) {
  if (cad().holds_open(path)) return false;  // sharing violation
  return detail::write_compound_file(path, streams);
}
std::string SimPlatform::md5_hex(const void* data, std::size_t size) {
  return detail::md5_hex(data, size);
}

}  // namespace tramelo::platform::sim
