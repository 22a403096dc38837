// Reads a written workbook back with openpyxl (Debian's python3) and hands
// the tests what it saw, as JSON.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace tramelo::test {

inline std::filesystem::path workbook_scripts() { return TRAMELO_WORKBOOK_SCRIPTS; }

inline std::filesystem::path installed_template() {
  const char* bin = std::getenv("TRAMELO_BIN_DIR");
  return std::filesystem::path(bin ? bin : ".") / "_internal" / "恒强上机表.xlsx";
}

// Runs a python script of tests/workbooks with arguments; its standard output.
inline std::string run_python(const std::string& script, const std::string& args) {
  const std::string cmd = "/usr/bin/python3 '" + (workbook_scripts() / script).string() + "' " + args;
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 8192> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int status = pclose(p);
  EXPECT_EQ(status, 0) << cmd;
  return out;
}

inline nlohmann::json dump_xlsx(const std::filesystem::path& file) {
  const std::string out = run_python("dump_xlsx.py", "'" + file.string() + "'");
  auto j = nlohmann::json::parse(out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << out;
  return j;
}

}  // namespace tramelo::test
