/*
 * Renames batches of files, undoes such a batch, and copies machine files to a removable drive. A
 * preview walks the folder and lists the changes without touching a file; its items go to the
 * rename, and the items that succeeded can later be given to the undo. Both directions share one
 * two-step move, which passes through a temporary name and tries to go back when the second step
 * fails. Sending is separate: it lists drives, collects files by extension and copies them one by
 * one, counting results.
 */
#include "core/patterns/rename_usb.h"

#include <filesystem>
#include <system_error>

#include "core/config/file_copy.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using platform::ascii_lower;
using platform::path_u8;
using platform::u8path;

namespace {

// The hook lives in a function-local static and is returned by reference, so the setter and the
// rename steps work on the same object. It is empty until set.
detail::RenameStepFn& step_hook() {
  static detail::RenameStepFn hook;
  return hook;
}

bool rename_step(const fs::path& from, const fs::path& to, std::string& error) {
  if (auto& hook = step_hook()) return hook(path_u8(from), path_u8(to), error);
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) error = ec.message();
  return !ec;
}

// Whether `to` names a file other than `from`. On a file system that ignores
// case, a change of letter case alone finds the same file under the new name;
// that is no clash.
bool taken_by_other(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as a taken
  // name.
  if (!fs::exists(fs::symlink_status(to, ec))) return false;
  // When the comparison itself fails, the name counts as taken: the rename is refused rather than
  // risk replacing a file.
  return !fs::equivalent(from, to, ec) || ec;
}

// Moves `from` to `to` through `from + suffix`; when the second step fails the
// file goes back to `from`. Refuses to replace any file.
bool two_step_rename(const fs::path& from, const fs::path& to, const char* suffix,
                     std::string& error) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(from, ec))) {
    error = "文件不存在";
    return false;
  }
  // This must come before the first step, because fs::rename can silently replace an existing
  // file.
  if (taken_by_other(from, to)) {
    error = "目标文件已存在";
    return false;
  }
  // The suffix joins the file name without a separator, so "a.pds" becomes "a.pds.tmp_rename" in
  // the same folder.
  fs::path tmp = from;
  tmp += suffix;
  if (fs::exists(fs::symlink_status(tmp, ec))) {
    error = "临时文件已存在: " + path_u8(tmp.filename());
    return false;
  }
  if (!rename_step(from, tmp, error)) return false;
  if (rename_step(tmp, to, error)) return true;
  // A separate string keeps the reason of the failed second step, which stays at the front of the
  // message.
  std::string back_error;
  if (!rename_step(tmp, from, back_error))
    error += "；恢复原名失败，文件在 " + path_u8(tmp) + ": " + back_error;
  return false;
}

bool is_machine_file(const std::string& name) {
  // The last dot decides: "a.PAT" counts as ".pat", while "a.pat.bak" has the extension ".bak" and
  // is refused.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = ascii_lower(std::string_view(name).substr(dot));
  return ext == ".cnt" || ext == ".hcd" || ext == ".pat" || ext == ".prm";
}

}  // namespace

namespace detail {
void set_rename_step_hook(RenameStepFn fn) { step_hook() = std::move(fn); }
}  // namespace detail

std::string replace_all(const std::string& name, const std::string& find,
                        const std::string& replace) {
  if (find.empty()) return name;
  std::string out;
  std::size_t pos = 0;
  // The search goes on behind the hit in the original name, so inserted text is not searched again
  // and replacing "a" by "aa" ends. Replacing "aa" by "b" in "aaa" gives "ba".
  for (std::size_t hit; (hit = name.find(find, pos)) != std::string::npos; pos = hit + find.size())
    out.append(name, pos, hit - pos).append(replace);
  out.append(name, pos, std::string::npos);
  return out;
}

std::vector<RenameItem> build_rename_preview(const std::string& folder, const std::string& find,
                                             const std::string& replace) {
  std::vector<RenameItem> items;
  if (find.empty()) return items;
  for (const auto& path : walk_files(folder, /*skip_backups=*/true)) {
    const std::string name = path_u8(u8path(path).filename());
    const std::string renamed = replace_all(name, find, replace);
    if (renamed != name) items.push_back({path, name, renamed});
  }
  return items;
}

RenameOutcome apply_rename(const std::vector<RenameItem>& items, const StatusFn& on_status) {
  RenameOutcome out;
  for (const auto& item : items) {
    if (on_status) on_status("正在改名: " + item.old_name + " -> " + item.new_name);
    const fs::path from = u8path(item.path);
    const fs::path to = from.parent_path() / u8path(item.new_name);
    std::string error;
    const bool ok = two_step_rename(from, to, ".tmp_rename", error);
    // Pushed for success and failure alike, so index i here belongs to items[i].
    out.item_ok.push_back(ok);
    if (ok) {
      ++out.successes;
      out.succeeded.push_back(item);
    } else {
      out.errors.push_back(item.old_name + " -> " + item.new_name + ": " + error);
    }
  }
  return out;
}

UndoOutcome undo_rename_batch(const std::vector<RenameItem>& batch) {
  UndoOutcome out;
  // Going backwards frees names in the right order. After b -> c and then a -> b, the undo must
  // first move b to a, or c could not return to b.
  for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
    const fs::path dir = u8path(it->path).parent_path();
    const fs::path current = dir / u8path(it->new_name);
    const fs::path old = dir / u8path(it->old_name);
    std::string error;
    // An item whose two names are equal needs no move and counts as restored without a look at the
    // disk.
    if (current != old && !two_step_rename(current, old, ".tmp_undo", error)) {
      ++out.errors;
      continue;
    }
    ++out.restored;
    out.restored_items.push_back(*it);
  }
  return out;
}

std::vector<std::string> list_usb_drives() {
  auto& p = platform::current();
  std::vector<std::string> out;
  std::error_code ec;
  for (char letter : p.logical_drives()) {
    if (letter < 'A' || letter > 'Z') continue;
    const std::string root = std::string(1, letter) + ":/";
    // The error code overload keeps a drive that cannot be read from throwing; it is just left
    // out.
    if (!fs::is_directory(p.native_path(root), ec)) continue;
    if (p.drive_type(letter) == platform::DriveType::Removable) out.push_back(root);
  }
  return out;
}

std::vector<std::string> collect_send_files(const std::string& folder) {
  std::vector<std::string> out;
  for (auto& path : walk_files(folder, /*skip_backups=*/false))
    if (is_machine_file(path_u8(u8path(path).filename()))) out.push_back(std::move(path));
  return out;
}

SendOutcome send_files_to_usb(const std::string& drive, const std::vector<std::string>& files,
                              const StatusFn& on_status) {
  SendOutcome out;
  const fs::path root = platform::current().native_path(drive);
  for (const auto& file : files) {
    const fs::path src = u8path(file);
    const std::string name = path_u8(src.filename());
    if (on_status) on_status("发送: " + name);
    const fs::path target = root / src.filename();
    std::error_code ec;
    // Both paths are made absolute and normalised before comparing, so different spellings such as
    // "E:/x/../a.pat" and "E:/A.PAT" are seen as one file, which is not copied onto itself.
    const std::string a = ascii_lower(path_u8(fs::absolute(src, ec).lexically_normal()));
    const std::string b = ascii_lower(path_u8(fs::absolute(target, ec).lexically_normal()));
    if (a == b) continue;
    std::string error;
    if (copy_file_keep_times(file, path_u8(target), error))
      ++out.copied;
    else
      ++out.failed;
  }
  return out;
}

}  // namespace tramelo::core
