// tramelo-cli: the business layer from the command line, JSON on stdout.
// Exit codes: 0 success, 1 handled failure (a JSON object with "error"),
// 2 bad usage. Each capability registers its verbs from its own file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tramelo::cli {

using Json = nlohmann::ordered_json;
using Args = std::vector<std::string>;

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Thrown by a verb for bad arguments; main prints the usage and exits 2.
struct UsageError {
  std::string message;
};

struct Verb {
  std::string name;   // may be two words ("config get")
  std::string usage;  // arguments, for the help text
  std::function<int(const Args&)> run;
};

// Registers a verb at static-initialisation time.
struct Register {
  explicit Register(Verb verb);
};

// Prints one JSON value on its own line and flushes (verbs that stream lines).
void print_json(const Json& value);
// Prints {"error": message} and returns EXIT_FAILED.
int fail(const std::string& message);

// Small argument helpers: options of the form --name VALUE or --flag.
struct Options {
  Args positional;
  std::vector<std::pair<std::string, std::string>> values;  // --name VALUE, in order
  std::vector<std::string> flags;                           // --flag
  bool has_flag(const std::string& name) const;
  const std::string* value(const std::string& name) const;
  std::vector<std::string> all(const std::string& name) const;
};
// `value_options` take a value; `flag_options` do not; anything else starting
// with "--" is a usage error.
Options parse_options(const Args& args, const std::vector<std::string>& value_options,
                      const std::vector<std::string>& flag_options);

// The one parser of whole numbers on the command line: optional sign, digits
// only, nothing after them ("5x" and " 5" are refused), within int's range.
std::optional<int> parse_whole_number(std::string_view text);
// parse_whole_number, or a UsageError "{what} needs a whole number"; with
// `min`, also "{what} must be at least {min}".
int whole_number_arg(std::string_view text, const std::string& what,
                     std::optional<int> min = std::nullopt);

}  // namespace tramelo::cli
