// The Windows backend: every call forwards to the Windows API.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace tramelo::platform::win32 {

// init_default_platform installs one of these unless a platform is already set. Handles from
// open_process and create_mutex are plain values with no owner object, so the caller must pass
// them to close_handle.
class Win32Platform final : public Platform {
 public:
  Win32Platform();
  ~Win32Platform() override;

  std::string backend_name() const override { return "win32"; }
  // The reference is into an object this platform owns, so it must not outlive the platform.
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
  bool is_hung_app_window(Hwnd hwnd) override;
  bool send_notify_message(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) override;
  void listen_broadcast(std::function<void(UINT msg)> handler) override;
  std::optional<bool> get_snap_to_default_button() override;
  bool set_snap_to_default_button(bool on) override;
  std::optional<std::vector<ProcessEntry>> snapshot_processes() override;
  // Returns 0 on failure, with the reason left in GetLastError. The path is used as given, without
  // the system folder lookup of start_detached and run_and_wait, and the program starts in its own
  // folder.
  Pid create_process(const std::string& exe, const std::vector<std::string>& args,
                     int show_cmd) override;
  // The arguments go onto the command line as they are, so the caller does the quoting. The
  // variables are set in this process for the child to inherit, and they stay set here afterwards.
  bool start_detached(const std::string& exe, const std::string& arguments, const EnvVars& env,
                      std::string& error) override;
  // The timeout becomes whole milliseconds, 2.5 giving 2500; zero or less checks just once. A
  // command still running then is terminated and its exit code is not filled in.
  RunResult run_and_wait(const std::string& exe, const std::vector<std::string>& args,
                         double timeout_seconds) override;
  Handle open_process(Pid pid, std::uint32_t access) override;
  // WOW64 means 32-bit; otherwise the processor architecture of the system decides. Empty if the
  // query fails.
  std::optional<bool> is_32bit_process(Handle process) override;
  // The memory is readable and writable but not executable, and the address has meaning only
  // inside the target process.
  RemoteAddr virtual_alloc_ex(Handle process, std::size_t size) override;
  // True only if all bytes were transferred; a partial copy counts as failure, as it does for
  // reading.
  bool write_process_memory(Handle process, RemoteAddr addr, const void* data,
                            std::size_t size) override;
  bool read_process_memory(Handle process, RemoteAddr addr, void* data,
                           std::size_t size) override;
  // Releases the whole allocation, so addr must be the exact address virtual_alloc_ex returned.
  bool virtual_free_ex(Handle process, RemoteAddr addr) override;
  bool close_handle(Handle handle) override;
  // Empty optional if the key cannot be opened, an empty list if it has no subkeys.
  std::optional<std::vector<std::u16string>> reg_enum_subkeys(RegRoot root,
                                                              std::u16string_view key) override;
  // An empty name reads the default value. The buffer starts at 512 bytes and grows when the
  // system reports more data, for at most four attempts.
  std::optional<RegValue> reg_get_value(RegRoot root, std::u16string_view key,
                                        std::u16string_view name) override;
  // Unlike reg_enum_subkeys, a key that cannot be opened looks the same as one without values.
  std::vector<std::pair<std::u16string, RegValue>> reg_enum_values(
      RegRoot root, std::u16string_view key) override;
  // The mutex is created without being owned. The result carries GetLastError as well, because an
  // existing name still yields a handle and only ERROR_ALREADY_EXISTS tells the two cases apart.
  MutexResult create_mutex(std::u16string_view name) override;
  std::vector<char> logical_drives() override;
  DriveType drive_type(char letter) override;
  std::filesystem::path native_path(std::string_view path) override;
  bool replace_file(const std::string& from, const std::string& to,
                    std::string& error) override;
  std::optional<std::string> protect_data(std::string_view plain) override;
  std::optional<std::string> unprotect_data(std::string_view sealed) override;
  std::string system_proxy(std::string_view url) override;
  bool shell_open(const std::string& path) override;
  bool explorer_select(const std::string& path) override;
  std::string home_dir() override;
  std::string desktop_dir() override;
  std::string temp_dir() override;
  std::string app_dir() override;
  std::optional<std::string> get_env(std::string_view name) override;
  std::string fonts_dir() override;
  std::optional<std::vector<std::uint8_t>> read_root_stream(const std::string& path,
                                                            std::string_view name) override;
  bool write_compound_file(
      const std::string& path,
      const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& streams) override;
  std::string md5_hex(const void* data, std::size_t size) override;

 private:
  std::unique_ptr<Clock> clock_;
};

}  // namespace tramelo::platform::win32
