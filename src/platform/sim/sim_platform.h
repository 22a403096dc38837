// The simulated Windows backend: what the program uses on Linux and what the
// fast test suite runs against. It puts together the simulated desktop
// (windows, controls, processes, remote memory), the registry, drives C: to Z:
// as folders under a simulation root, the launcher that starts simulated
// programs by executable name (the CAD "HxPDS.exe" is registered from the
// start), taskkill, the per-user single-instance objects and the clock.
//
// Besides the Platform interface it offers a test-facing API, below, to set
// up and observe the simulated desktop:
//
//   desktop()            windows and controls of any class for a fake
//                        program (Desktop::create_process, create_window,
//                        set_window_proc, ControlState for list contents),
//                        z-order and topmost state, posted/sent message log,
//                        hung processes, remote-memory faults.
//   registry()           set values, create and delete keys (persisted in
//                        <sim root>/registry.json).
//   set_removable()      mark a drive letter removable (also from the
//                        environment: TRAMELO_SIM_REMOVABLE="E" or "E,F").
//   cad()                the simulated CAD's scenario switches per file
//                        (see platform/sim/cad/scenario.h) and its install
//                        (cad::install_cad in platform/sim/cad/install.h).
//   taskkill_runs()      how many times taskkill ran for HxPDS.exe.
//   snap_setting()       the snap-to-default-button setting as it stands.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/sim/desktop.h"
#include "platform/sim/instance.h"
#include "platform/sim/registry.h"

namespace tramelo::platform::sim {

namespace cad {
class CadWorld;
}

struct SimOptions {
  std::string app_dir;   // empty: the folder of the running executable
  std::string home_dir;  // empty: $HOME
  // Drives C: to Z: map to folders here; empty: $TRAMELO_SIM_ROOT, else
  // `_internal/sim` under the application folder.
  std::string sim_root;
  bool virtual_clock = false;
  // Wall time at virtual time zero; absent: the clock's fixed default.
  std::optional<double> virtual_wall_origin;
  // With the virtual clock: wall time is the real time (virtual_wall_origin
  // is then unused).
  bool real_wall_time = false;
  // Folder for the single-instance objects; empty: the user's runtime folder.
  std::string runtime_dir;
  // Initial snap-to-default-button setting of the simulated system.
  bool snap_to_default_button = true;
};

class SimPlatform : public Platform {
 public:
  explicit SimPlatform(SimOptions options = {});
  ~SimPlatform() override;

  std::string backend_name() const override { return "sim"; }
  Clock& clock() override { return *clock_; }

  std::vector<Hwnd> enum_windows() override;
  std::vector<Hwnd> enum_child_windows(Hwnd parent) override;
  std::u16string get_window_text(Hwnd hwnd, int max_chars) override;
  std::u16string get_class_name(Hwnd hwnd, int max_chars) override;
  int get_dlg_ctrl_id(Hwnd hwnd) override;
  Hwnd get_dlg_item(Hwnd dialog, int id) override;
  Hwnd get_parent(Hwnd hwnd) override;
  Hwnd get_window(Hwnd hwnd, UINT cmd) override;
  std::int64_t get_window_long(Hwnd hwnd, int index) override;
  std::pair<Tid, Pid> get_window_thread_process_id(Hwnd hwnd) override;
  bool is_window(Hwnd hwnd) override;
  bool is_window_visible(Hwnd hwnd) override;
  bool is_window_enabled(Hwnd hwnd) override;
  bool is_iconic(Hwnd hwnd) override;
  bool show_window(Hwnd hwnd, int cmd) override;
  bool set_window_pos(Hwnd hwnd, Hwnd insert_after, int x, int y, int cx, int cy,
                      UINT flags) override;
  bool bring_window_to_top(Hwnd hwnd) override;
  bool set_foreground_window(Hwnd hwnd) override;
  bool allow_set_foreground_window(std::uint32_t pid) override;
  Tid get_current_thread_id() override;
  bool attach_thread_input(Tid from, Tid to, bool attach) override;
  Hwnd find_window(std::u16string_view class_name, std::u16string_view title) override;
  UINT register_window_message(std::u16string_view name) override;
  Hwnd app_window_handle(std::uint64_t native_id, std::u16string_view title) override;
  LResult send_message(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) override;
  bool post_message(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) override;
  std::uint32_t last_error() override;
  static void set_last_error(std::uint32_t error);
  bool is_hung_app_window(Hwnd hwnd) override;
  bool send_notify_message(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) override;
  void listen_broadcast(std::function<void(UINT msg)> handler) override;
  std::optional<bool> get_snap_to_default_button() override;
  bool set_snap_to_default_button(bool on) override;
  std::optional<std::vector<ProcessEntry>> snapshot_processes() override;
  Pid create_process(const std::string& exe, const std::vector<std::string>& args,
                     int show_cmd) override;
  RunResult run_and_wait(const std::string& exe, const std::vector<std::string>& args,
                         double timeout_seconds) override;
  Handle open_process(Pid pid, std::uint32_t access) override;
  std::optional<bool> is_32bit_process(Handle process) override;
  RemoteAddr virtual_alloc_ex(Handle process, std::size_t size) override;
  bool write_process_memory(Handle process, RemoteAddr addr, const void* data,
                            std::size_t size) override;
  bool read_process_memory(Handle process, RemoteAddr addr, void* data,
                           std::size_t size) override;
  bool virtual_free_ex(Handle process, RemoteAddr addr) override;
  bool close_handle(Handle handle) override;
  std::optional<std::vector<std::u16string>> reg_enum_subkeys(RegRoot root,
                                                              std::u16string_view key) override;
  std::optional<RegValue> reg_get_value(RegRoot root, std::u16string_view key,
                                        std::u16string_view name) override;
  std::vector<std::pair<std::u16string, RegValue>> reg_enum_values(
      RegRoot root, std::u16string_view key) override;
  MutexResult create_mutex(std::u16string_view name) override;
  std::vector<char> logical_drives() override;
  DriveType drive_type(char letter) override;
  std::filesystem::path native_path(std::string_view path) override;
  bool replace_file(const std::string& from, const std::string& to,
                    std::string& error) override;
  std::optional<std::string> protect_data(std::string_view plain) override;
  std::optional<std::string> unprotect_data(std::string_view sealed) override;
  bool shell_open(const std::string& path) override;
  bool explorer_select(const std::string& path) override;
  std::string home_dir() override;
  std::string desktop_dir() override;
  std::string temp_dir() override;
  std::string app_dir() override;
  // Tests of several computers on one account give each its own folder.
  void set_app_dir(std::string dir) { app_dir_ = std::move(dir); }
  std::optional<std::string> get_env(std::string_view name) override;
  std::string fonts_dir() override;
  std::optional<std::vector<std::uint8_t>> read_root_stream(const std::string& path,
                                                            std::string_view name) override;
  bool write_compound_file(
      const std::string& path,
      const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& streams) override;
  std::string md5_hex(const void* data, std::size_t size) override;

  // ---- test-facing API ----
  const std::string& sim_root() const { return sim_root_; }
  Desktop& desktop() { return *desktop_; }
  SimRegistry& registry() { return *registry_; }
  cad::CadWorld& cad() { return *cad_; }
  // Marks a drive letter removable (its folder under the root is created)
  // or fixed again.
  void set_removable(char letter, bool removable = true);
  int taskkill_runs() const;
  // How often AllowSetForegroundWindow was called.
  int foreground_grants() const { return foreground_grants_.load(); }
  bool snap_setting() const;
  // The pid of the simulated process that stands for this program.
  Pid self_pid();

 private:
  struct HandleEntry {
    enum class Kind { Process, Mutex } kind = Kind::Process;
    Pid pid = 0;
    std::uint32_t access = 0;
    int lock_fd = -1;
  };
  HandleEntry* handle_entry(Handle handle, HandleEntry::Kind kind);
  bool spawn_opener(const std::string& target);

  SimOptions options_;
  std::string app_dir_;
  std::string home_dir_;
  std::string sim_root_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<SimRegistry> registry_;
  std::unique_ptr<InstanceObjects> instance_;
  std::unique_ptr<cad::CadWorld> cad_;

  mutable std::mutex state_mutex_;
  std::set<char> removable_;
  bool snap_ = true;
  int taskkill_runs_ = 0;
  std::atomic<int> foreground_grants_{0};
  std::map<Handle, HandleEntry> handles_;
  Handle next_handle_ = 0x104;
  std::map<std::uint64_t, Hwnd> app_windows_;
  Pid self_pid_ = 0;
};

// The folder of the running executable (Linux: /proc/self/exe).
std::string executable_dir();

}  // namespace tramelo::platform::sim
