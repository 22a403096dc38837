#include "core/workbench/compile_undo.h"

#include <filesystem>
#include <set>

#include "core/compile/backup.h"
#include "core/config/app_config.h"
#include "core/config/file_copy.h"
#include "core/patterns/folders.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using platform::ascii_lower;
using platform::path_u8;
using platform::u8path;

namespace {

bool is_output(const fs::path& p) {
  const std::string ext = ascii_lower(path_u8(p.extension()));
  return ext == ".hcd" || ext == ".cnt" || ext == ".pat";
}

// The outputs beside one pattern: same folder, same name without its last
// extension, letter case ignored.
std::vector<fs::path> outputs_beside(const fs::path& pattern) {
  std::vector<fs::path> out;
  const std::string stem = ascii_lower(path_u8(pattern.stem()));
  std::error_code ec;
  for (fs::directory_iterator it(pattern.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (is_output(p) && ascii_lower(path_u8(p.stem())) == stem && it->is_regular_file(ec)) out.push_back(p);
  }
  return out;
}

fs::path base_of(const std::string& folder) {
  std::error_code ec;
  return fs::absolute(u8path(folder), ec).lexically_normal();
}

}  // namespace

bool make_workbench_backup(const std::string& folder, const std::string& slot, std::string& error) {
  if (!make_compile_backup(folder, slot, error)) return false;
  const fs::path base = base_of(folder);
  const fs::path dst = u8path(slot) / COMPILE_OUTPUTS_DIR;
  std::error_code ec;
  fs::create_directories(dst, ec);  // present even when empty: the undo knows the record exists
  if (ec) {
    error = "无法创建备份目录: " + ec.message();
    return false;
  }
  for (const auto& file : find_pds_files(folder))
    for (const auto& output : outputs_beside(base_of(file))) {
      const fs::path rel = output.lexically_relative(base);
      std::string why;
      if (!copy_file_keep_times(path_u8(output), path_u8(dst / rel), why)) {
        error = path_u8(rel) + ": " + why;
        return false;
      }
    }
  return true;
}

CompileUndoOutcome undo_compile_changes(const std::string& folder, const std::string& backup) {
  CompileUndoOutcome out;
  const RestoreOutcome restored = restore_compile_backup(backup, folder);
  out.restored = restored.restored;
  if (!restored.ok) {
    out.ok = false;
    out.error = restored.error;
    return out;
  }
  const fs::path record = u8path(backup) / COMPILE_OUTPUTS_DIR;
  std::error_code ec;
  if (fs::is_directory(record, ec)) {
    const fs::path base = base_of(folder);
    const fs::path backup_base = base_of(backup);
    for (const auto& file : walk_files(backup, /*skip_backups=*/false)) {
      const fs::path in_backup = base_of(file);
      if (ascii_lower(path_u8(in_backup.extension())) != ".pds") continue;
      for (const auto& output : outputs_beside(base / in_backup.lexically_relative(backup_base))) {
        fs::remove(output, ec);
        if (ec) {
          out.ok = false;
          out.error = path_u8(output.filename()) + ": " + ec.message();
          return out;
        }
        ++out.outputs_removed;
      }
    }
    for (const auto& file : walk_files(path_u8(record), false)) {
      const fs::path rel = base_of(file).lexically_relative(base_of(path_u8(record)));
      std::string why;
      if (!copy_file_keep_times(file, path_u8(base / rel), why)) {
        out.ok = false;
        out.error = path_u8(rel) + ": " + why;
        return out;
      }
      ++out.outputs_restored;
    }
  }
  remove_compile_backup(backup);
  return out;
}

}  // namespace tramelo::core
