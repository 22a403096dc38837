#include "platform/sim/sim_platform.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/compound_file.h"
#include "platform/md5.h"
#include "platform/text.h"

namespace tramelo::platform::sim {

namespace fs = std::filesystem;

std::string executable_dir() {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return path_u8(fs::current_path(ec));
  return path_u8(exe.parent_path());
}

SimPlatform::SimPlatform(SimOptions options) : options_(std::move(options)) {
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
  clock_ = options_.virtual_clock ? make_virtual_clock() : make_real_clock();
}

SimPlatform::~SimPlatform() = default;

// ---- windows: the simulated desktop is empty until a program opens windows ----
std::vector<Hwnd> SimPlatform::enum_windows() { return {}; }
std::vector<Hwnd> SimPlatform::enum_child_windows(Hwnd) { return {}; }
std::u16string SimPlatform::get_window_text(Hwnd, int) { return {}; }
std::u16string SimPlatform::get_class_name(Hwnd, int) { return {}; }
int SimPlatform::get_dlg_ctrl_id(Hwnd) { return 0; }
Hwnd SimPlatform::get_dlg_item(Hwnd, int) { return 0; }
Hwnd SimPlatform::get_parent(Hwnd) { return 0; }
Hwnd SimPlatform::get_window(Hwnd, UINT) { return 0; }
std::int64_t SimPlatform::get_window_long(Hwnd, int) { return 0; }
std::pair<Tid, Pid> SimPlatform::get_window_thread_process_id(Hwnd) { return {0, 0}; }
bool SimPlatform::is_window(Hwnd) { return false; }
bool SimPlatform::is_window_visible(Hwnd) { return false; }
bool SimPlatform::is_window_enabled(Hwnd) { return false; }
bool SimPlatform::is_iconic(Hwnd) { return false; }
bool SimPlatform::show_window(Hwnd, int) { return false; }
bool SimPlatform::set_window_pos(Hwnd, Hwnd, int, int, int, int, UINT) { return false; }
bool SimPlatform::bring_window_to_top(Hwnd) { return false; }
bool SimPlatform::set_foreground_window(Hwnd) { return false; }
Tid SimPlatform::get_current_thread_id() { return static_cast<Tid>(gettid()); }
bool SimPlatform::attach_thread_input(Tid, Tid, bool) { return false; }
Hwnd SimPlatform::find_window(std::u16string_view, std::u16string_view) { return 0; }
UINT SimPlatform::register_window_message(std::u16string_view) { return 0; }
Hwnd SimPlatform::app_window_handle(std::uint64_t, std::u16string_view) { return 0; }
LResult SimPlatform::send_message(Hwnd, UINT, WParam, LParam) { return 0; }
bool SimPlatform::post_message(Hwnd, UINT, WParam, LParam) { return false; }
bool SimPlatform::send_notify_message(Hwnd, UINT, WParam, LParam) { return false; }
void SimPlatform::listen_broadcast(std::function<void(UINT)>) {}
std::optional<bool> SimPlatform::get_snap_to_default_button() { return std::nullopt; }
bool SimPlatform::set_snap_to_default_button(bool) { return false; }

// ---- processes ----
std::optional<std::vector<ProcessEntry>> SimPlatform::snapshot_processes() {
  return std::vector<ProcessEntry>{};
}
Pid SimPlatform::create_process(const std::string&, const std::vector<std::string>&, int) {
  return 0;
}
RunResult SimPlatform::run_and_wait(const std::string&, const std::vector<std::string>&,
                                    double) {
  return {};
}
Handle SimPlatform::open_process(Pid, std::uint32_t) { return 0; }
RemoteAddr SimPlatform::virtual_alloc_ex(Handle, std::size_t) { return 0; }
bool SimPlatform::write_process_memory(Handle, RemoteAddr, const void*, std::size_t) {
  return false;
}
bool SimPlatform::read_process_memory(Handle, RemoteAddr, void*, std::size_t) { return false; }
bool SimPlatform::virtual_free_ex(Handle, RemoteAddr) { return false; }
bool SimPlatform::close_handle(Handle) { return false; }

// ---- registry ----
std::optional<std::vector<std::u16string>> SimPlatform::reg_enum_subkeys(RegRoot,
                                                                         std::u16string_view) {
  return std::nullopt;
}
std::optional<RegValue> SimPlatform::reg_get_value(RegRoot, std::u16string_view,
                                                   std::u16string_view) {
  return std::nullopt;
}
std::vector<std::pair<std::u16string, RegValue>> SimPlatform::reg_enum_values(
    RegRoot, std::u16string_view) {
  return {};
}

MutexResult SimPlatform::create_mutex(std::u16string_view) { return {}; }

// ---- drives ----
std::vector<char> SimPlatform::logical_drives() {
  std::vector<char> out;
  std::error_code ec;
  for (char c = 'C'; c <= 'Z'; ++c)
    if (fs::is_directory(u8path(sim_root_) / std::string(1, c), ec)) out.push_back(c);
  return out;
}

DriveType SimPlatform::drive_type(char letter) {
  std::error_code ec;
  return fs::is_directory(u8path(sim_root_) / std::string(1, letter), ec) ? DriveType::Fixed
                                                                          : DriveType::NoRootDir;
}

fs::path SimPlatform::native_path(std::string_view path) {
  std::string p(path);
  for (auto& c : p)
    if (c == '\\') c = '/';
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    char letter = p[0];
    if (letter >= 'a') letter = static_cast<char>(letter - 'a' + 'A');
    std::string rest = p.substr(2);
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    auto root = u8path(sim_root_) / std::string(1, letter);
    return rest.empty() ? root : root / u8path(rest);
  }
  return u8path(p);
}

bool SimPlatform::replace_file(const std::string& from, const std::string& to,
                               std::string& error) {
  std::error_code ec;
  fs::rename(u8path(from), u8path(to), ec);
  if (ec) error = ec.message();
  return !ec;
}

// ---- data protection, shell ----
std::optional<std::string> SimPlatform::protect_data(std::string_view) { return std::nullopt; }
std::optional<std::string> SimPlatform::unprotect_data(std::string_view) { return std::nullopt; }
bool SimPlatform::shell_open(const std::string&) { return false; }
bool SimPlatform::explorer_select(const std::string&) { return false; }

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
  return ec ? std::string("/tmp") : path_u8(t);
}

std::string SimPlatform::app_dir() { return app_dir_; }

std::optional<std::string> SimPlatform::get_env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string SimPlatform::fonts_dir() { return "/usr/share/fonts"; }

// ---- compound files, digest ----
std::optional<std::vector<std::uint8_t>> SimPlatform::read_root_stream(const std::string& path,
                                                                       std::string_view name) {
  return detail::read_compound_stream(path, name);
}
bool SimPlatform::write_compound_file(
    const std::string& path,
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& streams) {
  return detail::write_compound_file(path, streams);
}
std::string SimPlatform::md5_hex(const void* data, std::size_t size) {
  return detail::md5_hex(data, size);
}

}  // namespace tramelo::platform::sim
