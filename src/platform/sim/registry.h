// The simulated registry: keys and values kept in one JSON file under the
// simulation root, so that every process using the same root (the program,
// tramelo-cli, tests that start real processes) sees the same registry. Key
// and value names compare without regard to case, as Windows compares them.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace tramelo::platform::sim {

class SimRegistry {
 public:
  explicit SimRegistry(std::string file);

  // Creates the key and its parents as needed.
  bool create_key(RegRoot root, std::u16string_view key);
  // Sets a value; creates the key as needed. An empty name is the default value.
  bool set_value(RegRoot root, std::u16string_view key, std::u16string_view name,
                 const RegValue& value);
  // Removes the key with its subkeys.
  bool delete_key(RegRoot root, std::u16string_view key);

  std::optional<std::vector<std::u16string>> enum_subkeys(RegRoot root,
                                                          std::u16string_view key) const;
  std::optional<RegValue> get_value(RegRoot root, std::u16string_view key,
                                    std::u16string_view name) const;
  std::vector<std::pair<std::u16string, RegValue>> enum_values(RegRoot root,
                                                               std::u16string_view key) const;

  const std::string& file() const { return file_; }

 private:
  std::string file_;
  mutable std::mutex mutex_;
};

}  // namespace tramelo::platform::sim
