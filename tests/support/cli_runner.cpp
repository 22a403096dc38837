/*
 * Copies the cli into the runner's temporary folder, runs it there through the shell and collects
 * its standard output and exit code.
 */
#include "support/cli_runner.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace tramelo::test {

namespace fs = std::filesystem;

CliRunner::CliRunner() {
  const char* bin = std::getenv("TRAMELO_BIN_DIR");
  exe_ = dir_ / "tramelo-cli";
  fs::copy_file(fs::path(bin ? bin : ".") / "tramelo-cli", exe_);
  fs::create_directories(dir_ / "home");
}

CliRun CliRunner::operator()(const std::string& args) {
  // The exe path and HOME are quoted, args is not; error output is dropped.
  const std::string cmd = "HOME=" + shell_quote((dir_ / "home").string()) + " " +
                          shell_quote(exe_.string()) + " " + args + " 2>/dev/null";
  CliRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), buf.size(), p)) r.out += buf.data();
  const int status = pclose(p);
  // A cli ended by a signal gives -1, as does a failed popen.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string shell_quote(const std::string& word) {
  std::string out = "'";
  // Closes the quotes, adds an escaped quote and reopens them: a'b becomes 'a'\''b'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace tramelo::test
