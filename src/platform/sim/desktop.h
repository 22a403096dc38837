// The simulated Windows desktop: windows, standard controls, processes with
// their own address spaces, and message delivery. One recursive lock guards
// all of it; window procedures run under that lock, synchronously for
// send_message and as clock events due "now" for post_message, so a test on
// the virtual clock is single-threaded and deterministic.
//
// Programs that live on the desktop (the simulated CAD, fakes in tests) own
// processes and windows, answer messages through window procedures and do
// everything "later" as events scheduled on the clock for their process;
// killing a process destroys its windows and drops its pending events.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/win_types.h"

namespace tramelo::platform::sim {

// A window procedure of a program. Runs under the desktop lock. Returning a
// value answers the message; nullopt hands it to the class's default
// behaviour (the standard controls, DefDlgProc-like dialog handling).
using WindowProc = std::function<std::optional<LResult>(Hwnd, UINT, WParam, LParam)>;

struct WindowSpec {
  std::string cls;   // class name, e.g. "#32770", "Button", "ComboBox"
  std::string text;  // UTF-8 title or control text
  int id = 0;        // control id (child windows)
  std::uint32_t style = WS_VISIBLE;  // WS_CHILD is added when a parent is given
  std::uint32_t ex_style = 0;
  Hwnd parent = 0;
  Hwnd owner = 0;
  Pid pid = 0;  // owning process; a child always belongs to its parent's process
};

class Desktop;

// A simulated program: started by the launcher for its executable name.
class SimProgram {
 public:
  virtual ~SimProgram() = default;
  // Called under the desktop lock right after the process exists.
  virtual void start(Desktop& desktop, Pid pid, const std::vector<std::string>& args,
                     int show_cmd) = 0;
};

using ProgramFactory = std::function<std::unique_ptr<SimProgram>()>;

// Extra state of the standard controls.
struct ControlState {
  std::vector<std::u16string> items;  // ComboBox, ListBox
  int cur_sel = -1;
  int check = 0;                      // Button
  int progress = 0;                   // msctls_progress32
  int columns = 0;                    // SysHeader32
  std::vector<std::vector<std::u16string>> rows;  // SysListView32
};

class Desktop {
 public:
  explicit Desktop(Clock& clock);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  Clock& clock() { return clock_; }
  // The desktop lock, for code that needs several calls to see one state.
  std::recursive_mutex& mutex() { return mutex_; }

  // ---- windows ----
  Hwnd create_window(const WindowSpec& spec, WindowProc proc = nullptr);
  // Destroys the window and its descendants and owned windows.
  void destroy_window(Hwnd hwnd);
  void set_window_proc(Hwnd hwnd, WindowProc proc);
  bool is_window(Hwnd hwnd) const;
  std::vector<Hwnd> top_level_windows() const;  // z-order, topmost band first
  std::vector<Hwnd> descendants(Hwnd parent) const;  // depth first, creation order
  std::vector<Hwnd> children(Hwnd parent) const;     // direct children
  std::u16string text(Hwnd hwnd) const;
  void set_text(Hwnd hwnd, std::u16string_view text);
  void set_text_u8(Hwnd hwnd, std::string_view text);
  std::u16string class_name(Hwnd hwnd) const;
  int control_id(Hwnd hwnd) const;
  Hwnd parent(Hwnd hwnd) const;
  Hwnd owner(Hwnd hwnd) const;
  Hwnd dlg_item(Hwnd dialog, int id) const;  // direct children only, as GetDlgItem
  std::uint32_t style(Hwnd hwnd) const;
  std::uint32_t ex_style(Hwnd hwnd) const;
  void set_style(Hwnd hwnd, std::uint32_t style);
  Pid window_pid(Hwnd hwnd) const;
  Tid window_tid(Hwnd hwnd) const;
  // IsWindowVisible: the window and every ancestor carry WS_VISIBLE.
  bool is_visible(Hwnd hwnd) const;
  bool is_enabled(Hwnd hwnd) const;
  void enable(Hwnd hwnd, bool enabled);
  bool is_iconic(Hwnd hwnd) const;
  bool show(Hwnd hwnd, int cmd);  // ShowWindow semantics; returns the old visibility
  bool set_pos(Hwnd hwnd, Hwnd insert_after, UINT flags);  // z-order part of SetWindowPos
  bool bring_to_top(Hwnd hwnd);
  bool is_topmost(Hwnd hwnd) const;
  // The top-level windows' z-order position of `hwnd` (0 = top), -1 if none.
  int z_index(Hwnd hwnd) const;
  ControlState* control(Hwnd hwnd);  // nullptr for a dead window

  // ---- messages ----
  // Runs the procedure now on the caller's thread. 0 for a dead window or a
  // hung process (as SendMessageTimeout with SMTO_ABORTIFHUNG gives).
  LResult send(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam);
  // Queues the message for the window's process, due now.
  bool post(Hwnd hwnd, UINT msg, WParam wparam, LParam lparam);
  // Every message that reached a window procedure, for tests (kept while
  // `record_messages` is on).
  struct Delivered {
    Hwnd hwnd;
    UINT msg;
    WParam wparam;
    LParam lparam;
    bool posted;
    double at;
  };
  void record_messages(bool on);
  std::vector<Delivered> delivered() const;

  // ---- processes ----
  Pid create_process(std::u16string exe_name);
  void kill_process(Pid pid);
  bool process_alive(Pid pid) const;
  std::u16string process_exe(Pid pid) const;
  std::vector<std::pair<Pid, std::u16string>> processes() const;
  Tid process_tid(Pid pid) const;
  // A hung process answers no sent message and handles no posted one.
  void set_hung(Pid pid, bool hung);
  // A process of higher integrity: our posts and sends to it are refused.
  void set_elevated(Pid pid, bool elevated);
  // A process that takes `seconds` to exit once killed (< 0: it never does):
  // meanwhile it has no windows and runs nothing, but stays in the process
  // list, as a process stuck in its rundown does.
  void set_exit_linger(Pid pid, double seconds);
  // A 32-bit program: its addresses stay below 4 GiB and its controls read
  // records written into its memory in the 32-bit layout.
  void set_process_32bit(Pid pid, bool is_32bit);
  bool process_is_32bit(Pid pid) const;
  // Blocks allocated in the process's memory and not freed (for tests).
  std::size_t allocated_blocks(Pid pid) const;
  // Killed and still in the process list.
  bool process_terminated(Pid pid) const;
  // Why a message to `hwnd` cannot be delivered now: ERROR_INVALID_WINDOW_HANDLE,
  // ERROR_ACCESS_DENIED (elevated), ERROR_TIMEOUT (hung; sends only), or 0.
  std::uint32_t delivery_error(Hwnd hwnd, bool posted) const;
  // Runs `fn` under the lock after `delay` seconds if the process still lives.
  void schedule_for(Pid pid, double delay, std::function<void()> fn);
  void register_program(const std::string& exe_name, ProgramFactory factory);
  // Starts a registered program; 0 when no program has that executable name.
  Pid launch(const std::string& exe_name, const std::vector<std::string>& args, int show_cmd);
  SimProgram* program(Pid pid);
  // Kills every process with this image name (any case); how many.
  int kill_by_image(std::u16string_view exe_name);

  // ---- address spaces ----
  RemoteAddr alloc(Pid pid, std::size_t size);
  bool free(Pid pid, RemoteAddr addr);
  bool write_memory(Pid pid, RemoteAddr addr, const void* data, std::size_t size);
  bool read_memory(Pid pid, RemoteAddr addr, void* data, std::size_t size);
  // Remote-memory accesses that named no allocated block of the process (a
  // local pointer passed where a remote address belongs, a freed block).
  int memory_faults() const;

 private:
  struct Window;
  struct Process;
  Window* find(Hwnd hwnd);
  const Window* find(Hwnd hwnd) const;
  // The process of that id, or null; the caller holds the lock.
  const Process* find_process(Pid pid) const;
  LResult dispatch(Window& w, UINT msg, WParam wparam, LParam lparam);
  LResult default_proc(Window& w, UINT msg, WParam wparam, LParam lparam);
  LResult control_proc(Window& w, UINT msg, WParam wparam, LParam lparam, bool& handled);
  void raise(Hwnd hwnd);
  void destroy_locked(Hwnd hwnd);
  void note_fault();

  Clock& clock_;
  mutable std::recursive_mutex mutex_;
  std::map<Hwnd, std::unique_ptr<Window>> windows_;
  std::vector<Hwnd> z_order_;  // top-level windows, top first
  std::map<Pid, std::unique_ptr<Process>> processes_;
  std::map<std::string, ProgramFactory> factories_;
  Hwnd next_hwnd_ = 0x20010;
  Pid next_pid_ = 1200;
  std::uint64_t next_serial_ = 1;
  bool recording_ = false;
  std::vector<Delivered> delivered_;
  int faults_ = 0;
  // Cleared on destruction so late clock events do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Win32 message numbers the controls answer beyond those the tool uses.
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;

}  // namespace tramelo::platform::sim
