// Runs the real tramelo-cli executable, as a script would. The cli's
// application folder is its own folder, so each runner works on a copy of the
// executable in a temporary folder (with its own home folder).
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tramelo::test {

struct CliRun {
  int code;
  std::string out;
};

class CliRunner {
 public:
  CliRunner();
  // `args` is passed through the shell: quote what needs quoting.
  CliRun operator()(const std::string& args);
  std::filesystem::path dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::filesystem::path exe_;
};

// Single-quotes a word for the shell.
std::string shell_quote(const std::string& word);

}  // namespace tramelo::test
