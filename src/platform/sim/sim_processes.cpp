// Processes, remote memory, taskkill, handles, the named mutex and the
// registry half of the Platform interface.
#include <unistd.h>

#include "platform/sim/cad/cad_world.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/fonts_fontconfig.h"
#include "platform/text.h"

namespace tramelo::platform::sim {

namespace {
// Folds only A to Z, so other letters must match exactly when reg_enum_values compares a key path.
std::u16string lower_ascii(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}
}  // namespace

namespace fs = std::filesystem;

namespace {
// The file name of a Windows or POSIX path.
std::string file_name(const std::string& path) {
  // Either separator ends the folder part: "C:\cad\a.exe" and "/opt/cad/a.exe" both give "a.exe".
  // A path that ends in a separator gives an empty name.
  const auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Exit codes of the simulated taskkill in run_and_wait: no target was killed, or the arguments
// could not be read.
constexpr int TASKKILL_NOT_FOUND = 128;
constexpr int TASKKILL_BAD_USAGE = 1;
}  // namespace

std::optional<std::vector<ProcessEntry>> SimPlatform::snapshot_processes() {
  // Must run before the list is read, because self_pid adds this program's entry when it is absent
  // or no longer alive.
  self_pid();  // this program is a process of the desktop too
  std::vector<ProcessEntry> out;
  for (const auto& [pid, exe] : desktop_->processes()) out.push_back({pid, exe});
  return out;
}

// Returns 0 on failure and leaves the reason in the thread's last error. The checks run in order,
// so a missing file is reported before a refused elevation.
Pid SimPlatform::create_process(const std::string& exe, const std::vector<std::string>& args,
                                int show_cmd) {
  // Passing an error code keeps the file check from throwing; an unreadable path simply counts as
  // not found.
  std::error_code ec;
  // As CreateProcess: the image must exist; then the desktop runs the
  // simulated program registered under its file name.
  if (!fs::is_regular_file(native_path(exe), ec)) {
    set_last_error(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  // An image whose manifest asks for elevation does not start from an
  // unelevated caller.
  if (cad_ && cad_->start_refused(file_name(exe), args)) {
    // Without a cad_ object there is nothing to refuse the start, and this branch is skipped.
    set_last_error(ERROR_ELEVATION_REQUIRED);
    return 0;
  }
  // The desktop gets only the file name, so two paths with the same last part start the same
  // simulated program.
  const Pid pid = desktop_->launch(file_name(exe), args, show_cmd);
  set_last_error(pid ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  return pid;
}

// Only taskkill is simulated, with or without ".exe" and in any ASCII case. Any other program
// returns before started is set. The last parameter is ignored, since nothing here waits.
RunResult SimPlatform::run_and_wait(const std::string& exe, const std::vector<std::string>& args,
                                    double) {
  RunResult result;
  auto name = ascii_lower(file_name(exe));
  if (name != "taskkill" && name != "taskkill.exe") return result;
  result.started = true;
  std::vector<std::string> images;
  std::vector<Pid> pids;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto a = ascii_lower(args[i]);
    // A trailing /im or /pid with no value fails this test and falls through to the last branch,
    // which reports bad usage.
    if ((a == "/im" || a == "/pid") && i + 1 < args.size()) {
      if (a == "/im") {
        images.push_back(args[++i]);
      } else {
        try {
          // stoul throws on text that does not start as a number and on one out of range; both end
          // as bad usage. Parsing finishes before the first kill, so a bad argument leaves every
          // process running.
          pids.push_back(static_cast<Pid>(std::stoul(args[++i])));
        } catch (...) {
          result.exit_code = TASKKILL_BAD_USAGE;
          return result;
        }
      }
    } else if (a != "/f" && a != "/t") {
      result.exit_code = TASKKILL_BAD_USAGE;
      return result;
    }
  }
  // Switches such as /f alone name no target.
  if (images.empty() && pids.empty()) {
    result.exit_code = TASKKILL_BAD_USAGE;
    return result;
  }
  int killed = 0;
  for (const auto& image : images) {
    if (ascii_lower(image) == "hxpds.exe") {
      // Counts requests naming this image, not processes killed, so it rises even when none is
      // running. The lock pairs with the one in taskkill_runs.
      std::lock_guard lock(state_mutex_);
      ++taskkill_runs_;
    }
    killed += desktop_->kill_by_image(to_u16(image));
  }
  for (Pid pid : pids) {
    // A process that has already ended, perhaps through an image name above, is not counted again.
    if (desktop_->process_alive(pid)) {
      desktop_->kill_process(pid);
      ++killed;
    }
  }
  // One kill is enough for success: two pids of which one is alive give 0, and two dead ones give
  // 128.
  result.exit_code = killed > 0 ? 0 : TASKKILL_NOT_FOUND;
  return result;
}

int SimPlatform::taskkill_runs() const {
  std::lock_guard lock(state_mutex_);
  return taskkill_runs_;
}

// The caller must hold state_mutex_ and use the pointer only under that lock, since close_handle
// may erase the entry. A handle of another kind counts as unknown, so a mutex handle cannot pass
// for a process.
SimPlatform::HandleEntry* SimPlatform::handle_entry(Handle handle, HandleEntry::Kind kind) {
  auto it = handles_.find(handle);
  return it == handles_.end() || it->second.kind != kind ? nullptr : &it->second;
}

Handle SimPlatform::open_process(Pid pid, std::uint32_t access) {
  if (!desktop_->process_alive(pid)) return 0;
  std::lock_guard lock(state_mutex_);
  // Process and mutex handles draw on the same counter in steps of 4, so the two kinds share one
  // number space.
  const Handle h = next_handle_;
  next_handle_ += 4;
  // The access mask is stored unchecked here; each later call tests the bits it needs. The -1
  // tells close_handle that there is no descriptor to close.
  handles_[h] = HandleEntry{HandleEntry::Kind::Process, pid, access, -1};
  return h;
}

// Either query right will do. An unsuitable handle and an ended process both give nullopt, which
// keeps "unknown" apart from "64-bit".
std::optional<bool> SimPlatform::is_32bit_process(Handle process) {
  Pid pid = 0;
  {
    // The lock covers only the lookup. The pid is copied out so that the desktop is called without
    // holding state_mutex_; the memory calls below do the same.
    std::lock_guard lock(state_mutex_);
    auto* e = handle_entry(process, HandleEntry::Kind::Process);
    if (!e || !(e->access & (PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION)))
      return std::nullopt;
    pid = e->pid;
  }
  if (!desktop_->process_alive(pid)) return std::nullopt;
  return desktop_->process_is_32bit(pid);
}

RemoteAddr SimPlatform::virtual_alloc_ex(Handle process, std::size_t size) {
  Pid pid = 0;
  {
    std::lock_guard lock(state_mutex_);
    auto* e = handle_entry(process, HandleEntry::Kind::Process);
    // An address of 0 means failure, here for a bad handle or a missing right.
    if (!e || !(e->access & PROCESS_VM_OPERATION)) return 0;
    pid = e->pid;
  }
  return desktop_->alloc(pid, size);
}

bool SimPlatform::write_process_memory(Handle process, RemoteAddr addr, const void* data,
                                       std::size_t size) {
  Pid pid = 0;
  {
    std::lock_guard lock(state_mutex_);
    auto* e = handle_entry(process, HandleEntry::Kind::Process);
    // Writing needs both rights, whereas reading below needs only PROCESS_VM_READ.
    if (!e || !(e->access & PROCESS_VM_WRITE) || !(e->access & PROCESS_VM_OPERATION)) return false;
    pid = e->pid;
  }
  return desktop_->write_memory(pid, addr, data, size);
}

bool SimPlatform::read_process_memory(Handle process, RemoteAddr addr, void* data,
                                      std::size_t size) {
  Pid pid = 0;
  {
    std::lock_guard lock(state_mutex_);
    auto* e = handle_entry(process, HandleEntry::Kind::Process);
    if (!e || !(e->access & PROCESS_VM_READ)) return false;
    pid = e->pid;
  }
  return desktop_->read_memory(pid, addr, data, size);
}

bool SimPlatform::virtual_free_ex(Handle process, RemoteAddr addr) {
  Pid pid = 0;
  {
    std::lock_guard lock(state_mutex_);
    auto* e = handle_entry(process, HandleEntry::Kind::Process);
    if (!e || !(e->access & PROCESS_VM_OPERATION)) return false;
    pid = e->pid;
  }
  return desktop_->free(pid, addr);
}

// Erasing the entry makes a second close of the same handle return false. Closing a process handle
// does not end the process.
bool SimPlatform::close_handle(Handle handle) {
  std::lock_guard lock(state_mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return false;
  // Only a mutex entry can carry a descriptor, and the handle owns it, so it is released here.
  if (it->second.lock_fd >= 0) ::close(it->second.lock_fd);
  handles_.erase(it);
  return true;
}

MutexResult SimPlatform::create_mutex(std::u16string_view name) {
  // Runs before state_mutex_ is taken, so other handle calls are not held up by it.
  const auto lock = instance_->create_mutex(name);
  if (lock.fd < 0 && !lock.already_exists) return {};  // no handle: start anyway
  std::lock_guard guard(state_mutex_);
  const Handle h = next_handle_;
  next_handle_ += 4;
  // When the name is already taken the caller still gets a handle, even if the descriptor is
  // negative, and learns of the other holder from the error value.
  handles_[h] = HandleEntry{HandleEntry::Kind::Mutex, 0, 0, lock.fd};
  return {h, lock.already_exists ? ERROR_ALREADY_EXISTS : 0u};
}

// ---- registry ----
std::optional<std::vector<std::u16string>> SimPlatform::reg_enum_subkeys(
    RegRoot root, std::u16string_view key) {
  return registry_->enum_subkeys(root, key);
}

std::optional<RegValue> SimPlatform::reg_get_value(RegRoot root, std::u16string_view key,
                                                   std::u16string_view name) {
  return registry_->get_value(root, key, name);
}

std::vector<std::pair<std::u16string, RegValue>> SimPlatform::reg_enum_values(
    RegRoot root, std::u16string_view key) {
  // Stored values win: a single one under the fonts key is enough to hide the machine's own font
  // list.
  auto values = registry_->enum_values(root, key);
  // The installed fonts are this machine's own, so the simulated registry
  // lists them unless a test has put its own there.
  if (values.empty() && root == RegRoot::LocalMachine &&
      lower_ascii(std::u16string(key)) == u"software\\microsoft\\windows nt\\currentversion\\fonts")
    return fontconfig_font_values();
  return values;
}

}  // namespace tramelo::platform::sim
