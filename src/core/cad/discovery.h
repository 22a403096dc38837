// Finding the CAD's executable, its configuration folder and the compile
// schemes (".cop" files) a compile run may import.
//
// Paths here are the CAD's paths, Windows-style ("C:\\HENGQIANG\\..."). Every
// file-system check maps them through the platform's native_path, so the same
// code runs on Windows and against the simulated drives.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo::core {

// The configuration folder callers use when no executable is found.
inline constexpr const char* HQ_FALLBACK_CFG_DIR = "C:\\HENGQIANG\\HQPDS16(x64)\\CfgFiles";
// The configuration key that remembers the executable.
inline constexpr const char* HQ_EXE_CONFIG_KEY = "hq_exe_path";

// Collapses "." and ".." steps and repeated separators, then writes every
// separator as "\\": the CAD's file dialog takes backslashes only. A drive
// ("C:") or a UNC prefix ("\\\\server\\share") is kept; ".." never climbs above
// a root. An empty path stays empty.
std::string normalize_cad_path(std::string_view path);

// The executable's full path, or "" when none is found. A remembered path that
// still names a file is used as it is; otherwise the registry and the usual
// install folders are searched and a find is remembered in the configuration.
std::string get_hq_exe_path();

// The folder "CfgFiles" beside the executable, or "" when none is found.
std::string get_hq_cfg_dir();

// Bare names of the files ending ".cop" (any case) in the configuration folder
// (the fallback folder when there is no executable), in listing order.
std::vector<std::string> load_cop_files();

// (file name, normalised full path) of every ".cop" file in `folder` and its
// subfolders, top-down: a folder's own files before those of its subfolders.
std::vector<std::pair<std::string, std::string>> find_folder_cop_files(const std::string& folder);

// The scheme file a compile run imports: (path, is_custom); an empty path when
// none. A scheme of the configuration folder wins over a custom file of the
// same name.
std::pair<std::string, bool> resolve_cop_path(const std::string& cop_file,
                                              const std::string& custom_cop_path,
                                              const std::string& loaded_folder);

}  // namespace tramelo::core
