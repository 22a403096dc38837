/*
 * Holds the desktop's state: windows by handle, the z-order of the top-level ones, and processes
 * with their own memory blocks. Windows refer to their parent, owner and process by id, and each
 * use looks the id up again, so a stale id gives 0, false or an empty result. The recursive mutex
 * lets public methods call one another, while find, find_process, raise, destroy_locked and
 * note_fault take no lock and count on the caller's. Killing a process takes its windows down
 * through destroy_locked. Delayed work goes through the clock and checks on firing that desktop
 * and process still live.
 */
#include "platform/sim/desktop.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/desktop_state.h"
#include "platform/text.h"

namespace tramelo::platform::sim {

namespace {
// Address spaces start above 4 GiB so that a 32-bit truncation of a remote
// address cannot go unnoticed; each process has its own region.
constexpr RemoteAddr ADDRESS_BASE = 0x0000'0230'0000'0000ull;
constexpr RemoteAddr ADDRESS_STRIDE = 0x0000'0001'0000'0000ull;
// Blocks start on 64 KiB boundaries, the allocation granularity of VirtualAlloc.
constexpr RemoteAddr ALLOC_GRANULARITY = 0x10000;
// A 32-bit process's blocks, well below 4 GiB.
constexpr RemoteAddr ADDRESS_BASE_32 = 0x1000'0000ull;
// Regions are 16 MiB apart. The six pid bits used as index put the highest possible start at
// 0x4F000000.
constexpr RemoteAddr ADDRESS_STRIDE_32 = 0x0100'0000ull;

bool band_topmost(std::uint32_t ex_style) { return (ex_style & WS_EX_TOPMOST) != 0; }
}  // namespace

// The clock is kept by reference and must outlive the desktop.
Desktop::Desktop(Clock& clock) : clock_(clock) {}

// Pending clock events hold only a weak reference to alive_, so one that fires after the desktop
// is gone gets no token and returns before it touches any member.
Desktop::~Desktop() {
  std::lock_guard lock(mutex_);
  *alive_ = false;
}

// The pointer holds until that window is erased; other windows coming and going do not move it.
// After anything that can run a window procedure, look the handle up again.
Desktop::Window* Desktop::find(Hwnd hwnd) {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : it->second.get();
}

const Desktop::Window* Desktop::find(Hwnd hwnd) const {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : it->second.get();
}

// ---- windows ----

Hwnd Desktop::create_window(const WindowSpec& spec, WindowProc proc) {
  std::lock_guard lock(mutex_);
  auto w = std::make_unique<Window>();
  w->hwnd = next_hwnd_;
  next_hwnd_ += 4;
  // HWND_BROADCAST addresses all top-level windows, so no single window may carry that value.
  if (next_hwnd_ == HWND_BROADCAST) next_hwnd_ += 4;
  w->cls = to_u16(spec.cls);
  w->cls_lower = ascii_lower(w->cls);
  w->text = to_u16(spec.text);
  w->id = spec.id;
  w->style = spec.style;
  w->ex_style = spec.ex_style;
  w->owner = spec.owner;
  w->pid = spec.pid;
  w->proc = std::move(proc);
  if (spec.parent) {
    Window* parent = find(spec.parent);
    // An unknown parent gives 0 and nothing is stored, though the handle number is used up.
    if (!parent) return 0;
    w->parent = spec.parent;
    // Overrides spec.pid, so a whole window tree belongs to one process. kill_process depends on
    // this when it looks at top-level windows only.
    w->pid = parent->pid;
    w->style |= WS_CHILD;
    parent->children.push_back(w->hwnd);
  } else {
    // WS_CHILD always agrees with the parent field, whatever the spec asked for; set_style keeps
    // the same rule.
    w->style &= ~WS_CHILD;
  }
  // Handle and class are read here because w is empty after the move below.
  const Hwnd hwnd = w->hwnd;
  const bool is_listview = w->cls_lower == u"syslistview32";
  windows_.emplace(hwnd, std::move(w));
  if (!spec.parent) {
    // A new top-level window opens at the top of its band.
    z_order_.push_back(hwnd);
    // raise takes the handle out and puts it back in its proper place, so the position at the end
    // does not last.
    raise(hwnd);
  }
  // Must follow the emplace: the nested call looks this window up as its parent. The header
  // becomes an ordinary child, so children and descendants list it too.
  if (is_listview) {
    // A report-view list view owns its header control.
    WindowSpec h;
    h.cls = "SysHeader32";
    h.parent = hwnd;
    h.style = WS_VISIBLE;
    find(hwnd)->header = create_window(h);
  }
  return hwnd;
}

void Desktop::destroy_window(Hwnd hwnd) {
  std::lock_guard lock(mutex_);
  destroy_locked(hwnd);
}

// Takes down owned windows first, then children, then the window itself, so its procedure gets
// WM_DESTROY when those are already gone. Procedures run in between and may destroy further
// windows, which is why the window is looked up again after each stage.
void Desktop::destroy_locked(Hwnd hwnd) {
  Window* w = find(hwnd);
  if (!w) return;
  // Owned windows go with their owner, as on Windows.
  std::vector<Hwnd> owned;
  // The handles are collected first because each destruction erases from windows_, which must not
  // happen during this loop.
  for (const auto& [h, other] : windows_)
    if (other->owner == hwnd) owned.push_back(h);
  for (Hwnd h : owned) destroy_locked(h);
  // A copy, since every child removes itself from its parent's list as it goes.
  const auto kids = w->children;
  for (Hwnd c : kids) destroy_locked(c);
  w = find(hwnd);
  if (!w) return;
  if (w->proc) {
    auto proc = w->proc;  // the procedure may drop its own state
    // Called directly, with no look at the hung or elevated flags, and the answer is ignored: a
    // window cannot refuse its destruction.
    proc(hwnd, WM_DESTROY, 0, 0);
  }
  w = find(hwnd);
  if (!w) return;
  if (w->parent) {
    if (Window* p = find(w->parent)) {
      auto& c = p->children;
      c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
    }
    // Keeps LVM_GETHEADER from handing out the handle of a dead header.
    if (Window* p = find(w->parent); p && p->header == hwnd) p->header = 0;
  }
  z_order_.erase(std::remove(z_order_.begin(), z_order_.end(), hwnd), z_order_.end());
  // Comes last, since it frees the Window that w points to.
  windows_.erase(hwnd);
}

void Desktop::set_window_proc(Hwnd hwnd, WindowProc proc) {
  std::lock_guard lock(mutex_);
  if (Window* w = find(hwnd)) w->proc = std::move(proc);
}

bool Desktop::is_window(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  return find(hwnd) != nullptr;
}

// Returns a snapshot, so a caller can walk it while windows open, close or change order. Hidden
// and minimised windows are in it.
std::vector<Hwnd> Desktop::top_level_windows() const {
  std::lock_guard lock(mutex_);
  return z_order_;
}

std::vector<Hwnd> Desktop::children(Hwnd parent) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(parent);
  return w ? w->children : std::vector<Hwnd>{};
}

std::vector<Hwnd> Desktop::descendants(Hwnd parent) const {
  std::lock_guard lock(mutex_);
  std::vector<Hwnd> out;
  const Window* w = find(parent);
  if (!w) return out;
  for (Hwnd c : w->children) {
    // Each child is followed at once by its own subtree: with B and D under the parent and C under
    // B, the result is B, C, D.
    out.push_back(c);
    const auto sub = descendants(c);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

std::u16string Desktop::text(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(hwnd);
  return w ? w->text : std::u16string{};
}

void Desktop::set_text(Hwnd hwnd, std::u16string_view text) {
  std::lock_guard lock(mutex_);
  if (Window* w = find(hwnd)) w->text = std::u16string(text);
}

void Desktop::set_text_u8(Hwnd hwnd, std::string_view text) { set_text(hwnd, to_u16(text)); }

std::u16string Desktop::class_name(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(hwnd);
  return w ? w->cls : std::u16string{};
}

int Desktop::control_id(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(hwnd);
  // GetDlgCtrlID of a top-level window gives its menu handle: none here.
  return w && w->parent ? w->id : 0;
}

Hwnd Desktop::parent(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(hwnd);
  return w ? w->parent : 0;
}

Hwnd Desktop::owner(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(hwnd);
  // A child reports no owner. The owner given at creation is stored unchecked, so it is looked up
  // here and a handle that names no window gives 0.
  return w && !w->parent && find(w->owner) ? w->owner : 0;
}

Hwnd Desktop::dlg_item(Hwnd dialog, int id) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(dialog);
  if (!w) return 0;
  // When several children share an id, the one created first wins.
  for (Hwnd c : w->children)
    if (const Window* cw = find(c); cw && cw->id == id) return c;
  return 0;
}

std::uint32_t Desktop::style(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(hwnd);
  return w ? w->style : 0;
}

std::uint32_t Desktop::ex_style(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(hwnd);
  return w ? w->ex_style : 0;
}

void Desktop::set_style(Hwnd hwnd, std::uint32_t style) {
  std::lock_guard lock(mutex_);
  if (Window* w = find(hwnd)) w->style = w->parent ? (style | WS_CHILD) : (style & ~WS_CHILD);
}

Pid Desktop::window_pid(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(hwnd);
  return w ? w->pid : 0;
}

Tid Desktop::window_tid(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(hwnd);
  if (!w) return 0;
  auto it = processes_.find(w->pid);
  return it == processes_.end() ? 0 : it->second->tid;
}

// A minimised window still counts as visible, since iconic is kept apart from WS_VISIBLE.
bool Desktop::is_visible(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(hwnd);
  if (!w) return false;
  for (; w; w = w->parent ? find(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

bool Desktop::is_enabled(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(hwnd);
  // Looks at the window's own bit only; a disabled parent does not make its children report
  // disabled.
  return w && !(w->style & WS_DISABLED);
}

void Desktop::enable(Hwnd hwnd, bool enabled) {
  std::lock_guard lock(mutex_);
  if (Window* w = find(hwnd)) {
    if (enabled)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
  }
}

bool Desktop::is_iconic(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(hwnd);
  return w && w->iconic;
}

bool Desktop::show(Hwnd hwnd, int cmd) {
  std::lock_guard lock(mutex_);
  Window* w = find(hwnd);
  if (!w) return false;
  // The answer is the window's own bit before the change; unlike is_visible, it ignores the
  // ancestors.
  const bool was_visible = (w->style & WS_VISIBLE) != 0;
  bool activate = false;
  switch (cmd) {
    case SW_HIDE:
      w->style &= ~WS_VISIBLE;
      break;
    // Minimising keeps WS_VISIBLE set and leaves the z-order as it is.
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      w->style |= WS_VISIBLE;
      w->iconic = true;
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      w->style |= WS_VISIBLE;
      w->iconic = false;
      activate = true;
      break;
    case SW_SHOWNOACTIVATE:
      w->style |= WS_VISIBLE;
      w->iconic = false;
      break;
    // Leaves iconic alone: a minimised window shown this way stays minimised, and SW_RESTORE is
    // one of the commands that bring it back.
    case SW_SHOW:
      w->style |= WS_VISIBLE;
      activate = true;
      break;
    default:  // SW_SHOWNA and the rest: show without activating
      w->style |= WS_VISIBLE;
      break;
  }
  // Activation here means only a move to the top of the band; children have no place in the
  // z-order.
  if (activate && !w->parent) raise(hwnd);
  return was_visible;
}

// Keeps z_order_ split in two, topmost windows before normal ones. With T topmost and A, B normal
// in the order T, A, B, raising B gives T, B, A. The handle is removed before the scan, so the
// position found is still right at the insert.
void Desktop::raise(Hwnd hwnd) {
  const Window* w = find(hwnd);
  if (!w || w->parent) return;
  z_order_.erase(std::remove(z_order_.begin(), z_order_.end(), hwnd), z_order_.end());
  // Top of its band: after the last topmost window for a normal one.
  auto pos = z_order_.begin();
  if (!band_topmost(w->ex_style)) {
    while (pos != z_order_.end()) {
      const Window* other = find(*pos);
      if (!other || !band_topmost(other->ex_style)) break;
      ++pos;
    }
  }
  z_order_.insert(pos, hwnd);
}

bool Desktop::set_pos(Hwnd hwnd, Hwnd insert_after, UINT flags) {
  std::lock_guard lock(mutex_);
  Window* w = find(hwnd);
  if (!w) return false;
  // Done before the SWP_NOZORDER exit, so a call can show a window without moving it.
  if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if (flags & SWP_NOZORDER) return true;
  // The band bit has to change before raise runs at the end, because raise chooses the band from
  // it. HWND_TOP keeps the band.
  if (insert_after == HWND_TOPMOST) {
    w->ex_style |= WS_EX_TOPMOST;
  } else if (insert_after == HWND_NOTOPMOST) {
    w->ex_style &= ~WS_EX_TOPMOST;
  } else if (insert_after != HWND_TOP) {
    // Below a given window: take its band and place right after it.
    const Window* after = find(insert_after);
    if (!after || w->parent) return true;
    if (!band_topmost(after->ex_style)) w->ex_style &= ~WS_EX_TOPMOST;
    z_order_.erase(std::remove(z_order_.begin(), z_order_.end(), hwnd), z_order_.end());
    // Searched after the removal, which may have shifted the position of insert_after by one.
    auto it = std::find(z_order_.begin(), z_order_.end(), insert_after);
    z_order_.insert(it == z_order_.end() ? it : it + 1, hwnd);
    return true;
  }
  raise(hwnd);
  return true;
}

bool Desktop::bring_to_top(Hwnd hwnd) {
  std::lock_guard lock(mutex_);
  if (!find(hwnd)) return false;
  raise(hwnd);
  return true;
}

bool Desktop::is_topmost(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(hwnd);
  return w && band_topmost(w->ex_style);
}

int Desktop::z_index(Hwnd hwnd) const {
  std::lock_guard lock(mutex_);
  auto it = std::find(z_order_.begin(), z_order_.end(), hwnd);
  return it == z_order_.end() ? -1 : static_cast<int>(it - z_order_.begin());
}

// The pointer goes into the window itself and dies with it. The lock is released on return, so
// code sharing the desktop between threads should hold mutex() while using it.
ControlState* Desktop::control(Hwnd hwnd) {
  std::lock_guard lock(mutex_);
  Window* w = find(hwnd);
  return w ? &w->state : nullptr;
}

// ---- processes ----

Pid Desktop::create_process(std::u16string exe_name) {
  std::lock_guard lock(mutex_);
  auto p = std::make_unique<Process>();
  p->pid = next_pid_;
  next_pid_ += 4;
  // Pids go up in steps of 4 and the thread id lies 2 above, so the two never coincide: 1200 has
  // thread 1202, and the next process is 1204.
  p->tid = p->pid + 2;
  p->exe = std::move(exe_name);
  // Pid 1200 is 0x4B0, so its blocks start at 0x6E000000000.
  p->next_addr = ADDRESS_BASE + ADDRESS_STRIDE * (p->pid & 0xFFFF);
  const Pid pid = p->pid;
  processes_.emplace(pid, std::move(p));
  return pid;
}

void Desktop::kill_process(Pid pid) {
  std::lock_guard lock(mutex_);
  auto it = processes_.find(pid);
  // A second kill during the linger time does nothing, so the exit is not put off again.
  if (it == processes_.end() || !it->second->alive || it->second->terminated) return;
  Process& p = *it->second;
  // Memory goes before the windows: a procedure handling WM_DESTROY finds its blocks already gone.
  p.memory.clear();
  std::vector<Hwnd> mine;
  // Handles are collected first because destroying edits z_order_. Children need no search, as
  // they go with their top-level window.
  for (Hwnd h : z_order_)
    if (const Window* w = find(h); w && w->pid == pid) mine.push_back(h);
  for (Hwnd h : mine) destroy_locked(h);
  // The program object stays until the desktop goes: it may be the caller.
  if (p.exit_linger == 0) {
    p.alive = false;
    return;
  }
  // While it lingers, a process is both alive and terminated: processes() still lists it, but
  // alloc and events from schedule_for refuse it.
  p.terminated = true;
  if (p.exit_linger < 0) return;  // stuck for good
  std::weak_ptr<bool> alive = alive_;
  clock_.schedule(p.exit_linger, [this, alive, pid] {
    auto token = alive.lock();
    if (!token) return;
    std::lock_guard inner(mutex_);
    if (!*token) return;
    // The process is looked up by pid when the event fires, so no pointer has to stay valid over
    // the delay.
    if (auto found = processes_.find(pid); found != processes_.end()) found->second->alive = false;
  });
}

void Desktop::set_process_32bit(Pid pid, bool is_32bit) {
  std::lock_guard lock(mutex_);
  auto it = processes_.find(pid);
  if (it == processes_.end()) return;
  Process& p = *it->second;
  p.is_32bit = is_32bit;
  // Moves the address base only while no block exists, so call this before the first alloc. For
  // pid 1200 the index is 48 and the blocks start at 0x40000000.
  if (is_32bit && p.memory.empty()) p.next_addr = ADDRESS_BASE_32 + ADDRESS_STRIDE_32 * (pid & 0x3F);
}

const Desktop::Process* Desktop::find_process(Pid pid) const {
  auto it = processes_.find(pid);
  return it == processes_.end() ? nullptr : it->second.get();
}

bool Desktop::process_is_32bit(Pid pid) const {
  std::lock_guard lock(mutex_);
  const Process* p = find_process(pid);
  return p && p->is_32bit;
}

std::size_t Desktop::allocated_blocks(Pid pid) const {
  std::lock_guard lock(mutex_);
  const Process* p = find_process(pid);
  return p ? p->memory.size() : 0;
}

void Desktop::set_exit_linger(Pid pid, double seconds) {
  std::lock_guard lock(mutex_);
  if (auto it = processes_.find(pid); it != processes_.end()) it->second->exit_linger = seconds;
}

bool Desktop::process_terminated(Pid pid) const {
  std::lock_guard lock(mutex_);
  const Process* p = find_process(pid);
  // True only during the linger time: when that ends alive turns false, and a process that exits
  // at once never has terminated set.
  return p && p->alive && p->terminated;
}

bool Desktop::process_alive(Pid pid) const {
  std::lock_guard lock(mutex_);
  const Process* p = find_process(pid);
  return p && p->alive;
}

std::u16string Desktop::process_exe(Pid pid) const {
  std::lock_guard lock(mutex_);
  const Process* p = find_process(pid);
  return p ? p->exe : std::u16string{};
}

std::vector<std::pair<Pid, std::u16string>> Desktop::processes() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<Pid, std::u16string>> out;
  for (const auto& [pid, p] : processes_)
    if (p->alive) out.emplace_back(pid, p->exe);
  return out;
}

Tid Desktop::process_tid(Pid pid) const {
  std::lock_guard lock(mutex_);
  auto it = processes_.find(pid);
  return it == processes_.end() ? 0 : it->second->tid;
}

void Desktop::set_hung(Pid pid, bool hung) {
  std::lock_guard lock(mutex_);
  if (auto it = processes_.find(pid); it != processes_.end()) it->second->hung = hung;
}

void Desktop::set_elevated(Pid pid, bool elevated) {
  std::lock_guard lock(mutex_);
  if (auto it = processes_.find(pid); it != processes_.end()) it->second->elevated = elevated;
}

std::uint32_t Desktop::delivery_error(Hwnd hwnd, bool posted) const {
  std::lock_guard lock(mutex_);
  const Window* w = find(hwnd);
  if (!w) return ERROR_INVALID_WINDOW_HANDLE;
  auto p = processes_.find(w->pid);
  // A window whose pid names no process, such as the default 0, has nothing that could block
  // delivery.
  if (p == processes_.end()) return 0;
  if (!p->second->alive) return ERROR_INVALID_WINDOW_HANDLE;
  // Tested before hung, so a process that is both elevated and hung reports the access error.
  if (p->second->elevated) return ERROR_ACCESS_DENIED;
  // A hung thread's queue still takes posted messages; they pile up.
  if (p->second->hung && !posted) return ERROR_TIMEOUT;
  return 0;
}

void Desktop::schedule_for(Pid pid, double delay, std::function<void()> fn) {
  std::weak_ptr<bool> alive = alive_;
  clock_.schedule(delay, [this, alive, pid, fn = std::move(fn)] {
    // The token is checked before the lock because mutex_ belongs to the desktop and may no longer
    // exist.
    auto token = alive.lock();
    if (!token) return;
    std::lock_guard lock(mutex_);
    // Judged when the event fires, not when it was scheduled, so a kill in between drops it. Both
    // tests are needed: a lingering process still counts as alive.
    if (!*token || !process_alive(pid) || process_terminated(pid)) return;
    fn();
  });
}

void Desktop::register_program(const std::string& exe_name, ProgramFactory factory) {
  std::lock_guard lock(mutex_);
  // Names are stored in lower case, so launch finds them in any case. Registering a name again
  // replaces its factory.
  factories_[ascii_lower(exe_name)] = std::move(factory);
}

Pid Desktop::launch(const std::string& exe_name, const std::vector<std::string>& args,
                    int show_cmd) {
  std::lock_guard lock(mutex_);
  auto it = factories_.find(ascii_lower(exe_name));
  if (it == factories_.end()) return 0;
  const Pid pid = create_process(to_u16(exe_name));
  auto& proc = processes_.at(pid);
  // The program is stored before start runs, so start can already create windows, allocate memory
  // and be found through program(pid).
  proc->program = it->second();
  proc->program->start(*this, pid, args, show_cmd);
  return pid;
}

SimProgram* Desktop::program(Pid pid) {
  std::lock_guard lock(mutex_);
  auto it = processes_.find(pid);
  // The process keeps ownership of the object. Once it has exited this gives nullptr, even though
  // the object still exists.
  return it == processes_.end() || !it->second->alive ? nullptr : it->second->program.get();
}

int Desktop::kill_by_image(std::u16string_view exe_name) {
  std::lock_guard lock(mutex_);
  const auto want = ascii_lower(exe_name);
  // Victims are listed before any is killed, since window procedures run by a kill may change
  // processes_.
  std::vector<Pid> victims;
  for (const auto& [pid, p] : processes_)
    if (p->alive && ascii_lower(p->exe) == want) victims.push_back(pid);
  for (Pid pid : victims) kill_process(pid);
  return static_cast<int>(victims.size());
}

// ---- address spaces ----

RemoteAddr Desktop::alloc(Pid pid, std::size_t size) {
  std::lock_guard lock(mutex_);
  auto it = processes_.find(pid);
  if (it == processes_.end() || !it->second->alive || it->second->terminated || size == 0)
    return 0;
  auto& p = *it->second;
  const RemoteAddr addr = p.next_addr;
  // Rounds up to whole 64 KiB units: 40 bytes take 0x10000 and 0x10001 bytes take 0x20000. The
  // block itself keeps its exact size, so an access to the unused rest is a fault.
  const RemoteAddr span = (size + ALLOC_GRANULARITY - 1) / ALLOC_GRANULARITY * ALLOC_GRANULARITY;
  p.next_addr += span;
  p.memory.emplace(addr, std::vector<std::uint8_t>(size, 0));  // committed pages read as zero
  return addr;
}

bool Desktop::free(Pid pid, RemoteAddr addr) {
  std::lock_guard lock(mutex_);
  auto it = processes_.find(pid);
  if (it == processes_.end()) return false;
  // Only the address alloc returned frees a block; one inside it finds no entry and gives false.
  return it->second->memory.erase(addr) > 0;
}

void Desktop::note_fault() { ++faults_; }

int Desktop::memory_faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

namespace {
// The block holding [addr, addr + size), or nullptr.
std::uint8_t* locate(std::map<RemoteAddr, std::vector<std::uint8_t>>& memory, RemoteAddr addr,
                     std::size_t size) {
  // Steps to the first block above addr and then back one, which gives the last block starting at
  // or before addr.
  auto it = memory.upper_bound(addr);
  if (it == memory.begin()) return nullptr;
  --it;
  const RemoteAddr off = addr - it->first;
  // Comparing with the room left avoids an overflow in off + size. In a 40-byte block, 32 bytes at
  // offset 8 fit and at offset 9 they do not.
  if (off > it->second.size() || size > it->second.size() - off) return nullptr;
  return it->second.data() + off;
}
}  // namespace

bool Desktop::write_memory(Pid pid, RemoteAddr addr, const void* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  auto it = processes_.find(pid);
  // An unknown or exited process fails without counting as a fault; only a bad address in a live
  // one is counted.
  if (it == processes_.end() || !it->second->alive) return false;
  std::uint8_t* dst = locate(it->second->memory, addr, size);
  if (!dst) {
    note_fault();
    return false;
  }
  // memcpy must not be given null pointers even for zero bytes, so an empty write skips it.
  if (size) std::memcpy(dst, data, size);
  return true;
}

bool Desktop::read_memory(Pid pid, RemoteAddr addr, void* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  auto it = processes_.find(pid);
  if (it == processes_.end() || !it->second->alive) return false;
  const std::uint8_t* src = locate(it->second->memory, addr, size);
  // There are no partial reads: a range that leaves its block fails whole and the caller's buffer
  // stays untouched.
  if (!src) {
    note_fault();
    return false;
  }
  if (size) std::memcpy(data, src, size);
  return true;
}

}  // namespace tramelo::platform::sim
