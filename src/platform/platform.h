// The platform shim: one interface shaped like the Win32 functions the tool
// uses. The `win32` backend forwards to Windows; the `sim` backend is a
// simulated desktop with a simulated CAD. Code above the shim is written once.
//
// Text crosses the shim as UTF-16 where Win32 takes UTF-16; buffer limits are
// counted in UTF-16 units as Win32 counts them. Paths are UTF-8 `std::string`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/win_types.h"

namespace tramelo::platform {

struct ProcessEntry {
  Pid pid = 0;
  std::u16string exe_name;  // executable file name, as the snapshot gives it
};

enum class RegRoot { LocalMachine, CurrentUser };

struct RegValue {
  enum class Type { String, ExpandString, Dword, Other } type = Type::Other;
  std::u16string text;     // String / ExpandString
  std::uint32_t dword = 0;  // Dword
};

enum class DriveType { Unknown, NoRootDir, Removable, Fixed, Remote, CdRom, RamDisk };

struct MutexResult {
  Handle handle = 0;         // 0 when the call gave no handle
  std::uint32_t last_error = 0;  // ERROR_ALREADY_EXISTS when another holds it
};

struct RunResult {
  bool started = false;
  int exit_code = -1;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual std::string backend_name() const = 0;  // "win32" or "sim"

  // ---- time ----
  virtual Clock& clock() = 0;

  // ---- windows ----
  // Top-level windows in z-order, topmost first (EnumWindows).
  virtual std::vector<Hwnd> enum_windows() = 0;
  // All descendants, depth first in Win32 order (EnumChildWindows).
  virtual std::vector<Hwnd> enum_child_windows(Hwnd parent) = 0;
  // GetWindowTextW into a buffer of `max_chars` UTF-16 units (incl. the NUL).
  virtual std::u16string get_window_text(Hwnd hwnd, int max_chars) = 0;
  virtual std::u16string get_class_name(Hwnd hwnd, int max_chars) = 0;
  virtual int get_dlg_ctrl_id(Hwnd hwnd) = 0;
  virtual Hwnd get_dlg_item(Hwnd dialog, int id) = 0;
  virtual Hwnd get_parent(Hwnd hwnd) = 0;
  virtual Hwnd get_window(Hwnd hwnd, UINT cmd) = 0;  // GW_OWNER
  virtual std::int64_t get_window_long(Hwnd hwnd, int index) = 0;
  // Thread and process of a window; {0, 0} for an invalid handle.
  virtual std::pair<Tid, Pid> get_window_thread_process_id(Hwnd hwnd) = 0;
  virtual bool is_window(Hwnd hwnd) = 0;
  virtual bool is_window_visible(Hwnd hwnd) = 0;
  virtual bool is_window_enabled(Hwnd hwnd) = 0;
  virtual bool is_iconic(Hwnd hwnd) = 0;
  // Returns whether the window was visible before (ShowWindow's result).
  // These three never wait on another process's window thread: for its
  // windows the change is queued to that thread (ShowWindowAsync,
  // SWP_ASYNCWINDOWPOS) and takes effect when it runs, so a hung CAD holds
  // nothing up; its windows simply stay as they were.
  virtual bool show_window(Hwnd hwnd, int cmd) = 0;
  virtual bool set_window_pos(Hwnd hwnd, Hwnd insert_after, int x, int y, int cx, int cy,
                              UINT flags) = 0;
  virtual bool bring_window_to_top(Hwnd hwnd) = 0;
  virtual bool set_foreground_window(Hwnd hwnd) = 0;
  // AllowSetForegroundWindow: lets process `pid` (ASFW_ANY: any process) take
  // the foreground, which Windows grants only while the caller could take it.
  virtual bool allow_set_foreground_window(std::uint32_t pid) = 0;
  virtual Tid get_current_thread_id() = 0;
  virtual bool attach_thread_input(Tid from, Tid to, bool attach) = 0;
  // FindWindowW; an empty class or title matches any.
  virtual Hwnd find_window(std::u16string_view class_name, std::u16string_view title) = 0;
  virtual UINT register_window_message(std::u16string_view name) = 0;
  // The handle of the tool's own main window, from Qt's native window id. On
  // Windows that id is the HWND. The sim backend has no native windows for the
  // program, so it keeps one simulated top-level window per id that stands for
  // it (titled `title`), on which z-order and topmost state can be observed.
  virtual Hwnd app_window_handle(std::uint64_t native_id, std::u16string_view title) = 0;

  // ---- messages ----
  // Win32 meaning of wparam/lparam: WM_SETTEXT, WM_GETTEXT and CB_GETLBTEXT take
  // a pointer to a UTF-16 buffer in the caller's memory; LVM_GETITEMTEXTW takes
  // an address in the list view's process. Cross-process sends are bounded
  // (a hung target fails the call and gives 0). A send that failed sets
  // last_error() (ERROR_TIMEOUT for a hung target, ERROR_ACCESS_DENIED for a
  // process of higher integrity); one that was answered sets ERROR_SUCCESS,
  // so an answer of 0 can be told from a failure.
  virtual LResult send_message(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) = 0;
  // False with last_error() set when the message could not be queued
  // (ERROR_ACCESS_DENIED: the target runs at a higher integrity level).
  virtual bool post_message(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) = 0;
  // The error of this thread's last failed call (GetLastError).
  virtual std::uint32_t last_error() = 0;
  // IsHungAppWindow: the window's thread has not taken messages for a while.
  virtual bool is_hung_app_window(Hwnd hwnd) = 0;
  // SendNotifyMessageW; HWND_BROADCAST reaches every top-level window.
  virtual bool send_notify_message(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam) = 0;
  // Registered messages broadcast to this process's top-level windows by
  // another process. On Windows the main window's native event filter sees
  // them and this installs nothing; the sim backend has no native windows for
  // the program, so it hands them to `handler` (called on a background thread).
  virtual void listen_broadcast(std::function<void(UINT msg)> handler) = 0;

  // ---- system settings ----
  virtual std::optional<bool> get_snap_to_default_button() = 0;
  virtual bool set_snap_to_default_button(bool on) = 0;  // profile not written

  // ---- processes and remote memory ----
  // Process snapshot; nullopt when the snapshot fails.
  virtual std::optional<std::vector<ProcessEntry>> snapshot_processes() = 0;
  // Starts `exe` with `args` and the given ShowWindow command, in the
  // executable's own folder (old programs read their configuration relative
  // to the working folder); pid, or 0 with last_error() saying why
  // (ERROR_FILE_NOT_FOUND, ERROR_ELEVATION_REQUIRED, ERROR_ACCESS_DENIED).
  virtual Pid create_process(const std::string& exe, const std::vector<std::string>& args,
                             int show_cmd) = 0;
  // Runs a system command (taskkill) and waits for it.
  virtual RunResult run_and_wait(const std::string& exe, const std::vector<std::string>& args,
                                 double timeout_seconds) = 0;
  // Starts `exe` on its own, with a console nobody sees (a batch file run by
  // cmd shows no window); `arguments` is the command-line tail exactly as the
  // program reads it (cmd parses its own line, not by the C runtime's rules).
  // `env` is added to the environment it inherits: text that must not go
  // through a file's code page (paths) reaches a script that way. False with
  // `error` where the backend has no such program (the simulated desktop has
  // no cmd).
  using EnvVars = std::vector<std::pair<std::string, std::string>>;
  virtual bool start_detached(const std::string& exe, const std::string& arguments,
                              const EnvVars& env, std::string& error) {
    (void)exe;
    (void)arguments;
    (void)env;
    error = "not available on this platform";
    return false;
  }
  virtual Handle open_process(Pid pid, std::uint32_t access) = 0;
  // Whether the process runs as a 32-bit program (IsWow64Process, or a
  // 32-bit system), so that records written into its memory take its
  // layout; nullopt when it cannot be told. The handle needs
  // PROCESS_QUERY_LIMITED_INFORMATION.
  virtual std::optional<bool> is_32bit_process(Handle process) = 0;
  virtual RemoteAddr virtual_alloc_ex(Handle process, std::size_t size) = 0;
  virtual bool write_process_memory(Handle process, RemoteAddr addr, const void* data,
                                    std::size_t size) = 0;
  virtual bool read_process_memory(Handle process, RemoteAddr addr, void* data,
                                   std::size_t size) = 0;
  virtual bool virtual_free_ex(Handle process, RemoteAddr addr) = 0;
  virtual bool close_handle(Handle handle) = 0;

  // ---- registry (64-bit view, read access) ----
  // Subkey names of a key; nullopt when the key cannot be opened.
  virtual std::optional<std::vector<std::u16string>> reg_enum_subkeys(RegRoot root,
                                                                      std::u16string_view key) = 0;
  // A value; an empty name reads the key's default value.
  virtual std::optional<RegValue> reg_get_value(RegRoot root, std::u16string_view key,
                                                std::u16string_view name) = 0;
  // All values of a key in enumeration order (installed fonts).
  virtual std::vector<std::pair<std::u16string, RegValue>> reg_enum_values(
      RegRoot root, std::u16string_view key) = 0;

  // ---- named mutex (single instance) ----
  virtual MutexResult create_mutex(std::u16string_view name) = 0;

  // ---- drives ----
  virtual std::vector<char> logical_drives() = 0;  // letters 'A'..'Z'
  virtual DriveType drive_type(char letter) = 0;
  // Maps a path as the CAD and Windows see it ("C:\\x\\y") to a path this
  // process can open. win32: the same path; sim: drive letters map to folders
  // under the simulation root and backslashes become separators.
  virtual std::filesystem::path native_path(std::string_view path) = 0;

  // Moves `from` over `to` in one step (rename on POSIX; MoveFileExW with
  // replace and write-through on Windows, where sharing conflicts are retried
  // with back-off for several seconds and a read-only target fails at once).
  // `error` says why it failed.
  virtual bool replace_file(const std::string& from, const std::string& to,
                            std::string& error) = 0;

  // ---- per-user data protection ----
  virtual std::optional<std::string> protect_data(std::string_view plain) = 0;
  virtual std::optional<std::string> unprotect_data(std::string_view sealed) = 0;

  // ---- network ----
  // The proxy the user's system settings give for `url` ("http://host:port"),
  // empty for a direct connection or where the system leaves proxies to the
  // environment (libcurl then reads the usual proxy variables).
  virtual std::string system_proxy(std::string_view url) {
    (void)url;
    return {};
  }

  // ---- shell ----
  // Both pass the path as one argument; nothing goes through a command interpreter.
  virtual bool shell_open(const std::string& path) = 0;
  virtual bool explorer_select(const std::string& path) = 0;

  // ---- known folders ----
  virtual std::string home_dir() = 0;
  // The user's Desktop folder, or the home folder when there is none.
  virtual std::string desktop_dir() = 0;
  virtual std::string temp_dir() = 0;
  // The folder of the running executable.
  virtual std::string app_dir() = 0;
  virtual std::optional<std::string> get_env(std::string_view name) = 0;

  // ---- fonts ----
  virtual std::string fonts_dir() = 0;

  // ---- compound files (OLE structured storage) ----
  // Reads one stream of the root storage whole; nullopt when the file is not a
  // compound file, cannot be opened, or has no such stream, with last_error()
  // ERROR_SHARING_VIOLATION when another process holds the file against
  // readers for the moment. The file is opened allowing others to read,
  // write, delete and rename it, only for as long as reading its bytes takes.
  virtual std::optional<std::vector<std::uint8_t>> read_root_stream(const std::string& path,
                                                                    std::string_view name) = 0;
  // Writes a compound file with the given root streams, replacing the file.
  virtual bool write_compound_file(
      const std::string& path,
      const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& streams) = 0;

  // ---- digest ----
  virtual std::string md5_hex(const void* data, std::size_t size) = 0;
};

// The backend in use, picked once at start-up by `init_default_platform`
// (sim on Linux, win32 on Windows). Tests may install their own.
Platform& current();
void set_current(std::unique_ptr<Platform> platform);
void init_default_platform();
bool has_current();

// The program's arguments after its name, UTF-8. On Windows they are read
// from the wide command line: `argv` there is in the ANSI code page, which
// cannot hold every file name.
std::vector<std::string> program_args(int argc, char** argv);

}  // namespace tramelo::platform
