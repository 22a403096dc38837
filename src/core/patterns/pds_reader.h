// Reading pattern files (.pds) without the CAD: the machine type identifier,
// the MachineInfo triple and the full parameter record. All three are scans
// over the "Contents" stream; its offsets, windows and terminators are what
// make the results agree with the CAD's own files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo::core {

struct MachineType {
  std::string_view id;           // "H2-2"
  std::string_view description;  // "2系统-基本型"
};

// The machine types the system knows; the order is the order of preference
// when several identifiers qualify.
inline constexpr std::array<MachineType, 14> MACHINE_TYPES{{
    {"H1-1", "1系统-简易型"},
    {"H1-2", "1系统-基本型-起底板"},
    {"H1-3", "1系统-基本型"},
    {"H1-5", "1系统-简易型-起底板"},
    {"H2", "2系统-基本型-起底板"},
    {"H2-2", "2系统-基本型"},
    {"H2-5", "2系统-基本型-鞋面"},
    {"H2-6", "2系统-基本型-鞋面-起底板"},
    {"H3", "3系统-基本型"},
    {"H3-2", "3系统-基本型-起底板"},
    {"H3-5", "3系统-基本型-鞋面"},
    {"H3-6", "3系统-基本型-鞋面-起底板"},
    {"H4-1", "4系统-基本型-起底板"},
    {"H4", "4系统-基本型"},
}};

// The description of a known identifier, or nullopt.
std::optional<std::string_view> machine_type_description(std::string_view id);

struct MachineInfo {
  std::optional<std::string> type;       // identifier from MACHINE_TYPES
  std::optional<std::uint32_t> width;    // inches, raw from the MACHINE block
  std::optional<std::uint32_t> needle;   // needles per inch, raw from the MACHINE block
  bool operator==(const MachineInfo&) const = default;
};

// Parameter name -> text or absent, keys in a fixed order. "机型标识" and
// "标准机型描述" are missing (not absent-valued) when no identifier was found.
class PdsRecord {
 public:
  using Value = std::optional<std::string>;
  using Entry = std::pair<std::string, Value>;

  // Whether the key is present (its value may still be absent).
  bool contains(std::string_view key) const;
  // The value; absent when the key is missing or its value is absent.
  Value get(std::string_view key) const;
  // Replaces the value of a present key, or appends the key.
  void set(std::string_view key, Value value);
  void erase(std::string_view key);

  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool operator==(const PdsRecord&) const = default;

 private:
  std::vector<Entry> entries_;
};

// Every byte offset at which the UTF-16LE bytes of `text` (UTF-8) occur in
// `data`, increasing; hits may overlap and may lie at odd offsets.
std::vector<std::size_t> search_string(std::string_view data, std::string_view text);
std::vector<std::size_t> search_string(const std::vector<std::uint8_t>& data,
                                       std::string_view text);

// The largest file taken for a pattern file. The CAD's files are a few
// megabytes; anything beyond this is not one of them, and reading it whole
// (the compound-file reader needs the whole file) would cost its size in
// memory and time for every look at it.
inline constexpr std::uintmax_t MAX_PDS_FILE_BYTES = 128ull * 1024 * 1024;

// The "Contents" stream of a pattern file. Before anything is read whole,
// the file must begin with the compound-file signature and be no larger than
// MAX_PDS_FILE_BYTES; absent otherwise, or when the stream cannot be read.
// A file another process holds against readers (the CAD while it writes
// it) is tried again on the Clock, 8 times in all over about 3.5 s.
std::optional<std::vector<std::uint8_t>> read_pds_contents(const std::string& path);

// Each reads the file's "Contents" stream whole and closes the file again.
std::optional<std::string> get_pds_machine_type(const std::string& path);
MachineInfo get_pds_machine_info(const std::string& path);
// Absent when the file does not exist or "Contents" cannot be read.
std::optional<PdsRecord> parse_single_pds(const std::string& path);

// The same readers over a "Contents" stream already in memory (one read
// shared by the readers of one call; also what the fuzzer drives).
namespace detail {
std::optional<std::string> machine_type_from_contents(std::string_view data);
MachineInfo machine_info_from_contents(std::string_view data);
PdsRecord record_from_contents(std::string_view data, const std::string& file_name);
}  // namespace detail

}  // namespace tramelo::core
