/*
 * Keeps a registry as one JSON object whose names are full key paths, such as
 * "HKEY_CURRENT_USER\A\B", and whose values are arrays of name, type and data entries. The tree is
 * flat: parents and subkeys are told only from path prefixes, so ensure_key stores every level.
 * Each SimRegistry operation takes the object's mutex, then the file lock, and loads the file
 * afresh, so nothing is cached between calls. Changing operations take the lock exclusively and
 * save the document before letting go, while reading ones share it.
 */
#include "platform/sim/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/text.h"

namespace tramelo::platform::sim {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Strips backslashes from both ends, so "\A\B\" under the current user becomes
// "HKEY_CURRENT_USER\A\B". An empty key yields the root name alone.
std::string full_key(RegRoot root, std::u16string_view key) {
  std::string k = to_u8(key);
  while (!k.empty() && k.front() == '\\') k.erase(k.begin());
  while (!k.empty() && k.back() == '\\') k.pop_back();
  std::string out = root == RegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
  if (!k.empty()) out += "\\" + k;
  return out;
}

// File lock held across one load-modify-save, shared by every process.
class FileLock {
 public:
  FileLock(const std::string& path, bool exclusive) {
    // The lock sits on a file of its own because save replaces the registry file by a rename: a
    // lock on that file would stay with the replaced one. O_CLOEXEC keeps a started program from
    // inheriting the descriptor and with it the lock.
    fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
  }
  ~FileLock() {
    // Closing the descriptor also gives up the flock, so no explicit unlock is needed.
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// A missing file, text that does not parse and JSON that is not an object all read as an empty
// registry. The false argument makes the parser return a discarded value instead of throwing.
Json load(const std::string& file) {
  std::ifstream in(u8path(file), std::ios::binary);
  if (!in) return Json::object();
  Json j = Json::parse(in, nullptr, false);
  return j.is_object() ? j : Json::object();
}

bool save(const std::string& file, const Json& j) {
  std::error_code ec;
  fs::create_directories(u8path(file).parent_path(), ec);
  // The new text goes beside the target, so the rename stays within one file system and swaps the
  // file in one step. The fixed name relies on the caller holding the exclusive lock, which leaves
  // one writer at a time.
  const auto tmp = u8path(file + ".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << j.dump(2);
    if (!out) return false;
  }
  fs::rename(tmp, u8path(file), ec);
  return !ec;
}

// The stored spelling of a key, found without regard to case.
Json::iterator find_key(Json& j, const std::string& key) {
  const auto want = ascii_lower(key);
  for (auto it = j.begin(); it != j.end(); ++it)
    if (ascii_lower(it.key()) == want) return it;
  return j.end();
}

Json::const_iterator find_key(const Json& j, const std::string& key) {
  const auto want = ascii_lower(key);
  for (auto it = j.begin(); it != j.end(); ++it)
    if (ascii_lower(it.key()) == want) return it;
  return j.end();
}

void ensure_key(Json& j, const std::string& key) {
  // Parents first, so that enumeration finds every level.
  std::size_t pos = 0;
  // For "HKEY_CURRENT_USER\A\B" this adds "HKEY_CURRENT_USER", then "HKEY_CURRENT_USER\A"; the
  // full key follows after the loop. A level already stored in another case is left alone, with
  // its spelling and values.
  while ((pos = key.find('\\', pos + 1)) != std::string::npos) {
    const auto parent = key.substr(0, pos);
    if (find_key(j, parent) == j.end()) j[parent] = Json::array();
  }
  if (find_key(j, key) == j.end()) j[key] = Json::array();
}

// A type name not handled here leaves the default RegValue, with its data unread.
RegValue from_json(const Json& v) {
  RegValue out;
  const auto type = v.value("type", std::string());
  if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
    out.type = type == "REG_SZ" ? RegValue::Type::String : RegValue::Type::ExpandString;
    out.text = to_u16(v.value("data", std::string()));
  } else if (type == "REG_DWORD") {
    out.type = RegValue::Type::Dword;
    out.dword = v.value("data", 0u);
  }
  return out;
}

Json to_json(std::u16string_view name, const RegValue& value) {
  Json v;
  v["name"] = to_u8(name);
  switch (value.type) {
    case RegValue::Type::String:
      v["type"] = "REG_SZ";
      v["data"] = to_u8(value.text);
      break;
    case RegValue::Type::ExpandString:
      v["type"] = "REG_EXPAND_SZ";
      v["data"] = to_u8(value.text);
      break;
    case RegValue::Type::Dword:
      v["type"] = "REG_DWORD";
      v["data"] = value.dword;
      break;
    case RegValue::Type::Other:
      // Only the name and the type are recorded for such a value; its data is written empty.
      v["type"] = "REG_BINARY";
      v["data"] = "";
      break;
  }
  return v;
}

}  // namespace

SimRegistry::SimRegistry(std::string file) : file_(std::move(file)) {}

bool SimRegistry::create_key(RegRoot root, std::u16string_view key) {
  std::lock_guard lock(mutex_);
  FileLock flock(file_, true);
  Json j = load(file_);
  ensure_key(j, full_key(root, key));
  return save(file_, j);
}

bool SimRegistry::set_value(RegRoot root, std::u16string_view key, std::u16string_view name,
                            const RegValue& value) {
  std::lock_guard lock(mutex_);
  FileLock flock(file_, true);
  Json j = load(file_);
  const auto k = full_key(root, key);
  ensure_key(j, k);
  // Looked up after ensure_key, because adding an entry to an ordered_json can move the others and
  // leave earlier iterators and references invalid.
  Json& values = find_key(j, k).value();
  const auto want = ascii_lower(to_u8(name));
  for (auto& v : values) {
    if (ascii_lower(v.value("name", std::string())) == want) {
      // The whole entry is replaced, so type, data and the spelling of the name all follow the
      // latest call, while its place in the order stays.
      v = to_json(name, value);
      return save(file_, j);
    }
  }
  values.push_back(to_json(name, value));
  return save(file_, j);
}

bool SimRegistry::delete_key(RegRoot root, std::u16string_view key) {
  std::lock_guard lock(mutex_);
  FileLock flock(file_, true);
  Json j = load(file_);
  const auto k = ascii_lower(full_key(root, key));
  bool any = false;
  Json kept = Json::object();
  for (auto it = j.begin(); it != j.end(); ++it) {
    const auto lk = ascii_lower(it.key());
    // The added backslash confines the match to real subkeys: deleting "A\B" takes "A\B\C" but
    // keeps "A\BC". An empty key matches the root and all that lies under it.
    if (lk == k || lk.rfind(k + "\\", 0) == 0) {
      any = true;
      continue;
    }
    kept[it.key()] = it.value();
  }
  // When nothing matched, the result is false and the file is not rewritten.
  return any && save(file_, kept);
}

std::optional<std::vector<std::u16string>> SimRegistry::enum_subkeys(
    RegRoot root, std::u16string_view key) const {
  std::lock_guard lock(mutex_);
  FileLock flock(file_, false);
  const Json j = load(file_);
  const auto k = full_key(root, key);
  // An absent key gives nullopt, while a key without subkeys gives an empty list; reg_set_string
  // uses this to test whether a key exists.
  if (find_key(j, k) == j.end()) return std::nullopt;
  const auto prefix = ascii_lower(k) + "\\";
  std::set<std::string> seen;
  std::vector<std::u16string> out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const auto lk = ascii_lower(it.key());
    if (lk.rfind(prefix, 0) != 0) continue;
    // The prefix was measured on lowered text but cuts the stored spelling, which relies on
    // ascii_lower keeping the length. Under "A", the entry "A\B" leaves "B" and is listed; "A\B\C"
    // leaves "B\C" and is skipped as a deeper level.
    const auto rest = it.key().substr(prefix.size());
    if (rest.empty() || rest.find('\\') != std::string::npos) continue;
    if (seen.insert(ascii_lower(rest)).second) out.push_back(to_u16(rest));
  }
  // RegEnumKeyEx lists subkeys in alphabetical order.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return ascii_lower(a) < ascii_lower(b);
  });
  return out;
}

std::optional<RegValue> SimRegistry::get_value(RegRoot root, std::u16string_view key,
                                               std::u16string_view name) const {
  std::lock_guard lock(mutex_);
  FileLock flock(file_, false);
  const Json j = load(file_);
  auto it = find_key(j, full_key(root, key));
  // A missing key and a missing value name give the same nullopt.
  if (it == j.end()) return std::nullopt;
  const auto want = ascii_lower(to_u8(name));
  for (const auto& v : it.value())
    if (ascii_lower(v.value("name", std::string())) == want) return from_json(v);
  return std::nullopt;
}

std::vector<std::pair<std::u16string, RegValue>> SimRegistry::enum_values(
    RegRoot root, std::u16string_view key) const {
  std::lock_guard lock(mutex_);
  FileLock flock(file_, false);
  const Json j = load(file_);
  // Values come out in stored order, unlike the sorted subkeys, and an absent key looks the same
  // as one without values.
  std::vector<std::pair<std::u16string, RegValue>> out;
  auto it = find_key(j, full_key(root, key));
  if (it == j.end()) return out;
  for (const auto& v : it.value())
    out.emplace_back(to_u16(v.value("name", std::string())), from_json(v));
  return out;
}

}  // namespace tramelo::platform::sim
