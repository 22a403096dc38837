// A temporary folder removed when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace tramelo::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const;  // UTF-8
  std::filesystem::path operator/(const std::string& rel) const;

 private:
  std::filesystem::path path_;
};

// Writes a whole file (parents created).
void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);

}  // namespace tramelo::test
