/*
 * Gives each test a folder of its own and small helpers to write and read whole files in it.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/text.h"

namespace tramelo::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  // The counter separates folders within one process, the random number those of test processes
  // running side by side.
  path_ = fs::temp_directory_path() /
          ("tramelo-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::str() const { return platform::path_u8(path_); }

fs::path TempDir::operator/(const std::string& rel) const { return path_ / platform::u8path(rel); }

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  // A missing file and an empty one both give an empty string.
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace tramelo::test
