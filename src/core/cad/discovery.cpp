/*
 * Locates the CAD executable and, from its folder, the compile schemes. The lookup tries the path
 * remembered in the configuration, then the registry, then the usual folders on disk; the two
 * searches gather candidates in order of preference and the first that exists wins. A find is
 * written back to the configuration, which is the state the calls share. Scheme lookups start from
 * the executable's folder, so they can trigger that search and that write themselves. Folders that
 * cannot be listed count as having no entries.
 */
#include "core/cad/discovery.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "core/config/app_config.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tramelo::core {

namespace fs = std::filesystem;
using platform::RegRoot;

namespace {

fs::path native(std::string_view cad_path) { return platform::current().native_path(cad_path); }

bool is_file(std::string_view cad_path) {
  if (cad_path.empty()) return false;
  // The error_code overload turns a missing drive or a refused access into false instead of an
  // exception.
  std::error_code ec;
  return fs::is_regular_file(native(cad_path), ec);
}

bool is_dir(std::string_view cad_path) {
  if (cad_path.empty()) return false;
  std::error_code ec;
  return fs::is_directory(native(cad_path), ec);
}

// Only `s` is lowered, so `suffix` must be passed in lower case: ".exe" matches "HxPDS.EXE", but
// ".EXE" would match nothing.
bool ends_with_ci(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         platform::ascii_lower(s.substr(s.size() - suffix.size())) == suffix;
}

// Joins as Windows joins: no separator after a bare drive or a trailing one.
std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  const char last = dir.back();
  // "C:\" and "HENGQIANG" give "C:\HENGQIANG"; a bare "C:" gives "C:HENGQIANG", which Windows
  // reads relative to the drive's current folder.
  if (last == '\\' || last == '/' || (dir.size() == 2 && dir[1] == ':'))
    return dir + std::string(name);
  return dir + "\\" + std::string(name);
}

struct Entry {
  std::string name;
  // Follows links, unlike `dir`: a link to a regular file counts as a file.
  bool file = false;
  bool dir = false;  // a real folder, not a link to one
};

// The entries of a folder in listing order; nullopt when it cannot be listed.
std::optional<std::vector<Entry>> list_dir(const std::string& cad_dir) {
  std::error_code ec;
  fs::directory_iterator it(native(cad_dir), ec);
  if (ec) return std::nullopt;
  std::vector<Entry> out;
  // Only a folder that cannot be opened gives nullopt; an error in the middle of the listing ends
  // the loop and keeps the entries read so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    Entry e;
    e.name = platform::path_u8(it->path().filename());
    // Kept apart from `ec`, so an entry whose type cannot be read is merely neither file nor
    // folder and does not end the listing.
    std::error_code ec2;
    e.file = it->is_regular_file(ec2);
    e.dir = !it->is_symlink(ec2) && it->is_directory(ec2);
    out.push_back(std::move(e));
  }
  return out;
}

// Walks `folder` top-down: a folder's files, then each subfolder in listing
// order. Links to folders are not followed, so a loop cannot trap the walk.
// Stops when `visit` returns true.
bool walk_files(const std::string& folder,
                const std::function<bool(const std::string& name, const std::string& path)>& visit) {
  const auto entries = list_dir(folder);
  // An unreadable folder reports "not stopped", so the walk goes on with its siblings.
  if (!entries) return false;
  for (const auto& e : *entries)
    if (e.file && visit(e.name, join(folder, e.name))) return true;
  for (const auto& e : *entries)
    if (e.dir && walk_files(join(folder, e.name), visit)) return true;
  return false;
}

std::string strip_chars(std::string s, char c) {
  const auto b = s.find_first_not_of(c);
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(c);
  return s.substr(b, e - b + 1);
}

// %NAME% replaced by the variable's value, as ExpandEnvironmentStrings does:
// an unknown name or a lone % stays as written.
std::string expand_env(const std::string& text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto open = text.find('%', pos);
    const auto close = open == std::string::npos ? open : text.find('%', open + 1);
    if (close == std::string::npos) break;
    out += text.substr(pos, open - pos);
    const auto value = platform::current().get_env(text.substr(open + 1, close - open - 1));
    // Only the opening % is copied when the name is unknown, so the closing one is tried again as
    // an opener. In "50%\%TEMP%" the first pair encloses "\", which is no variable; the scan
    // resumes behind the first % and then finds %TEMP%.
    if (value && close > open + 1) {
      out += *value;
      pos = close + 1;
    } else {
      out += '%';
      pos = open + 1;
    }
  }
  return out + text.substr(std::min(pos, text.size()));
}

// Gives nullopt for a missing value and for one that is not text, so callers skip both alike.
// Variables are expanded only in the ExpandString type; in a plain string a % stays literal.
std::optional<std::string> reg_text(RegRoot root, const std::string& key, const std::string& name) {
  const auto v = platform::current().reg_get_value(root, platform::to_u16(key), platform::to_u16(name));
  if (!v) return std::nullopt;
  if (v->type != platform::RegValue::Type::String &&
      v->type != platform::RegValue::Type::ExpandString)
    return std::nullopt;
  // A string value may be stored with its NUL (and whatever follows) counted.
  std::u16string_view text = v->text;
  text = text.substr(0, text.find(u'\0'));
  const std::string value = platform::to_u8(text);
  return v->type == platform::RegValue::Type::ExpandString ? expand_env(value) : value;
}

// The machine's entries come before the user's, and since the first existing candidate wins, they
// take precedence.
constexpr std::array<RegRoot, 2> REG_ROOTS = {RegRoot::LocalMachine, RegRoot::CurrentUser};

// Looks one level down, at the subkeys of each key, and appends what it finds in root, key,
// subkey, value order. Only values containing "HQPDS" in exactly this case are considered. A value
// may name an .exe file, taken as it is, or a folder, which is then listed for the executable.
void collect_uninstall_candidates(std::vector<std::string>& out) {
  static constexpr std::array<const char*, 4> KEYS = {
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
      "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
      "SOFTWARE\\HENGQIANG",
      "SOFTWARE\\WOW6432Node\\HENGQIANG",
  };
  static constexpr std::array<const char*, 4> VALUES = {"DisplayIcon", "InstallLocation",
                                                        "UninstallString", "InstallSource"};
  auto& p = platform::current();
  for (const auto root : REG_ROOTS) {
    for (const char* key : KEYS) {
      const auto subkeys = p.reg_enum_subkeys(root, platform::to_u16(key));
      if (!subkeys) continue;
      for (const auto& sub : *subkeys) {
        const std::string subkey = std::string(key) + "\\" + platform::to_u8(sub);
        for (const char* value : VALUES) {
          const auto text = reg_text(root, subkey, value);
          if (!text || text->find("HQPDS") == std::string::npos) continue;
          // Uninstall entries often quote their paths.
          const std::string v = strip_chars(strip_chars(platform::trim(*text), '"'), '\'');
          if (ends_with_ci(v, ".exe") && is_file(v)) {
            out.push_back(v);
          } else if (is_dir(v)) {
            if (const auto entries = list_dir(v))
              for (const auto& e : *entries)
                if (e.file && platform::ascii_lower(e.name) == "hxpds.exe")
                  out.push_back(join(v, e.name));
          }
        }
      }
    }
  }
}

// Reads values of the keys themselves, not of their subkeys, and applies no "HQPDS" text filter.
void collect_install_dir_candidates(std::vector<std::string>& out) {
  static constexpr std::array<const char*, 2> KEYS = {"SOFTWARE\\HENGQIANG\\HQPDS",
                                                      "SOFTWARE\\HENGQIANG"};
  static constexpr std::array<const char*, 5> VALUES = {"InstallDir", "InstallPath", "Path",
                                                        "ExePath", ""};
  for (const auto root : REG_ROOTS) {
    for (const char* key : KEYS) {
      for (const char* value : VALUES) {
        const auto v = reg_text(root, key, value);
        if (!v) continue;
        if (ends_with_ci(*v, ".exe") && is_file(*v)) {
          out.push_back(*v);
        } else if (is_dir(*v)) {
          // Windows names files without regard to case; find the entry as listed.
          if (const auto entries = list_dir(*v))
            for (const auto& e : *entries)
              if (e.file && platform::ascii_lower(e.name) == "hxpds.exe") {
                out.push_back(join(*v, e.name));
                break;
              }
        }
      }
    }
  }
}

// The order of `candidates` is the order of preference. Existence is checked on the normalised
// form, because that is the string returned and later remembered.
std::string first_existing(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    const std::string n = normalize_cad_path(c);
    if (is_file(n)) return n;
  }
  return {};
}

std::string registry_search() {
  std::vector<std::string> candidates;
  // Uninstall candidates go in first, so they win over the install folder values when both exist.
  collect_uninstall_candidates(candidates);
  collect_install_dir_candidates(candidates);
  return first_existing(candidates);
}

std::string candidate_path_search() {
  // Version 16 (64-bit) first: the automation is made for it.
  static constexpr std::array<const char*, 3> BASES = {"HENGQIANG", "Program Files\\HENGQIANG",
                                                       "Program Files (x86)\\HENGQIANG"};
  static constexpr std::array<const char*, 11> VERSIONS = {
      "HQPDS16(x64)", "HQPDS17(x64)", "HQPDS18(x64)", "HQPDS15(x64)", "HQPDS14(x64)", "HQPDS16",
      "HQPDS17",      "HQPDS15",      "HQPDS14",      "HQPDS13",      "HQPDS"};
  std::vector<std::string> candidates;
  // The drive is the outer loop, then the base, then the version, so the version order decides
  // only within one base folder: C:\HENGQIANG\HQPDS13 is found before D:\HENGQIANG\HQPDS16(x64).
  for (char d = 'C'; d <= 'Z'; ++d) {
    const std::string drive = std::string(1, d) + ":\\";
    // A drive that is not there is dropped here, which spares 33 pointless file checks (3 bases by
    // 11 versions).
    if (!is_dir(drive)) continue;
    for (const char* base : BASES)
      for (const char* version : VERSIONS)
        candidates.push_back(drive + base + "\\" + version + "\\HxPDS.exe");
  }
  for (const char* var : {"PROGRAMFILES", "PROGRAMFILES(X86)"}) {
    // A missing variable is skipped: joined with an empty text it would name a
    // folder relative to wherever the program happens to run.
    const std::string base = platform::current().get_env(var).value_or("");
    if (base.empty()) continue;
    const std::string dir = join(base, "HENGQIANG");
    if (!is_dir(dir)) continue;
    // Takes whatever subfolders exist, so a version absent from VERSIONS can still be found.
    // Entries that are plain files give paths that fail the later existence check.
    if (const auto entries = list_dir(dir))
      for (const auto& e : *entries) candidates.push_back(join(join(dir, e.name), "HxPDS.exe"));
  }
  return first_existing(candidates);
}

}  // namespace

std::string normalize_cad_path(std::string_view path) {
  if (path.empty()) return {};
  std::string p(path);
  // With one kind of separator left, the prefix tests and the splitting below need to look for
  // backslashes only.
  for (auto& c : p)
    if (c == '/') c = '\\';
  std::string prefix;
  std::size_t pos = 0;
  const auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (p.size() >= 2 && p[1] == ':' && alpha(p[0])) {
    prefix = p.substr(0, 2);
    pos = 2;
  } else if (p.size() > 2 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\') {
    // \\server\share is one prefix, never collapsed.
    const auto s1 = p.find('\\', 2);
    const auto s2 = s1 == std::string::npos ? s1 : p.find('\\', s1 + 1);
    // "\\server" without a share is all prefix, leaving nothing to collapse; in "\\server\share\a"
    // the prefix ends before "\a", so ".." cannot remove the share.
    pos = s2 == std::string::npos ? p.size() : s2;
    prefix = p.substr(0, pos);
  }
  // "C:\a" has a root, "C:a" has none; the difference must survive, since the second is relative
  // to the drive's current folder.
  const bool root = pos < p.size() && p[pos] == '\\';
  std::vector<std::string> parts;
  std::size_t i = pos;
  // The last part ends at size(), which sets i to size() + 1 and ends the loop. An i equal to
  // size() gives an empty part, which is skipped.
  while (i <= p.size()) {
    const auto j = std::min(p.find('\\', i), p.size());
    const std::string part = p.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the named step before it. With none left it is dropped below a root and
      // kept otherwise: "C:\a\..\..\b" becomes "C:\b", but "a\..\..\b" becomes "..\b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!root) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = prefix;
  if (root) out += '\\';
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '\\';
    out += parts[k];
  }
  // A relative path that cancels out, such as "a\..", means the current folder and must not turn
  // into the empty path.
  return out.empty() ? "." : out;
}

std::string get_hq_exe_path() {
  const AppConfig config = load_config();
  // An entry that is not a string is treated like a missing one and leads to a new search.
  if (const auto it = config.find(HQ_EXE_CONFIG_KEY); it != config.end() && it->is_string()) {
    const std::string stored = it->get<std::string>();
    if (is_file(stored)) return stored;
  }
  std::string found = registry_search();
  if (found.empty()) found = candidate_path_search();
  // Nothing is written when the search fails, so an outdated entry stays and the next call
  // searches again.
  if (found.empty()) return {};
  update_config([&](AppConfig& c) { c[HQ_EXE_CONFIG_KEY] = found; });
  return found;
}

std::string get_hq_cfg_dir() {
  const std::string exe = get_hq_exe_path();
  if (exe.empty()) return {};
  // Both separators are accepted because a remembered path is returned as stored, without being
  // normalised.
  const auto sep = exe.find_last_of("\\/");
  return join(sep == std::string::npos ? std::string() : exe.substr(0, sep), "CfgFiles");
}

std::vector<std::string> load_cop_files() {
  std::string dir = get_hq_cfg_dir();
  if (dir.empty()) dir = HQ_FALLBACK_CFG_DIR;
  std::vector<std::string> out;
  // Looks at the folder itself only, not at subfolders; a folder that cannot be listed gives an
  // empty result.
  if (const auto entries = list_dir(dir))
    for (const auto& e : *entries)
      if (e.file && ends_with_ci(e.name, ".cop")) out.push_back(e.name);
  return out;
}

std::vector<std::pair<std::string, std::string>> find_folder_cop_files(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  if (folder.empty()) return out;
  // The visitor returns false even on a match, which keeps the walk going through the whole tree.
  walk_files(folder, [&](const std::string& name, const std::string& path) {
    if (ends_with_ci(name, ".cop")) out.emplace_back(name, normalize_cad_path(path));
    return false;
  });
  return out;
}

std::pair<std::string, bool> resolve_cop_path(const std::string& cop_file,
                                              const std::string& custom_cop_path,
                                              const std::string& loaded_folder) {
  if (cop_file.empty()) return {"", false};
  std::string cfg = get_hq_cfg_dir();
  if (cfg.empty()) cfg = HQ_FALLBACK_CFG_DIR;
  const std::string system_path = normalize_cad_path(join(cfg, cop_file));
  // False marks a scheme of the configuration folder; the custom path and the loaded folder are
  // consulted only when this file does not exist.
  if (is_file(system_path)) return {system_path, false};
  if (!custom_cop_path.empty() && is_file(custom_cop_path))
    return {normalize_cad_path(custom_cop_path), true};
  if (!loaded_folder.empty()) {
    const std::string wanted = platform::ascii_lower(cop_file);
    std::string hit;
    // Compares whole names without ASCII case and stops at the first hit. As the walk is top-down,
    // a file directly in the folder wins over one of the same name in a subfolder.
    walk_files(loaded_folder, [&](const std::string& name, const std::string& path) {
      if (platform::ascii_lower(name) != wanted) return false;
      hit = normalize_cad_path(path);
      return true;
    });
    if (!hit.empty()) return {hit, true};
  }
  return {"", false};
}

}  // namespace tramelo::core
