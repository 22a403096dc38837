#include <charconv>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>

#include "cli/cli.h"
#include "platform/platform.h"

#ifdef TRAMELO_HAVE_IMAGING
#include <QCoreApplication>
#include <QString>

#include "core/config/app_config.h"
#endif
#include "platform/process.h"

namespace tramelo::cli {

namespace {
std::vector<Verb>& verbs() {
  static std::vector<Verb> v;
  return v;
}

// Every verb, or with `group` only the verbs "{group} ..." (as "image").
void print_usage(std::FILE* out, const std::string& group = {}) {
  std::fprintf(out, "usage: tramelo-cli %s [ARGS]\n\nverbs:\n", group.empty() ? "VERB" : (group + " VERB").c_str());
  auto sorted = verbs();
  std::sort(sorted.begin(), sorted.end(),
            [](const Verb& a, const Verb& b) { return a.name < b.name; });
  for (const auto& v : sorted)
    if (group.empty() || v.name.starts_with(group + " "))
      std::fprintf(out, "  %s %s\n", v.name.c_str(), v.usage.c_str());
}

// Whether some verb is "{word} ...", so that "tramelo-cli {word} --help"
// lists them.
bool is_group(const std::string& word) {
  return std::any_of(verbs().begin(), verbs().end(),
                     [&](const Verb& v) { return v.name.starts_with(word + " "); });
}
}  // namespace

Register::Register(Verb verb) { verbs().push_back(std::move(verb)); }

void print_json(const Json& value) {
  std::cout << value.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
}

int fail(const std::string& message) {
  print_json(Json{{"error", message}});
  return EXIT_FAILED;
}

bool Options::has_flag(const std::string& name) const {
  return std::find(flags.begin(), flags.end(), name) != flags.end();
}

const std::string* Options::value(const std::string& name) const {
  const std::string* found = nullptr;
  for (const auto& [k, v] : values)
    if (k == name) found = &v;
  return found;
}

std::vector<std::string> Options::all(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : values)
    if (k == name) out.push_back(v);
  return out;
}

std::optional<int> parse_whole_number(std::string_view text) {
  int v = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars takes no '+'; a leading '-' it handles itself.
  if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
  const auto [stop, ec] = std::from_chars(begin, end, v);
  if (ec != std::errc() || stop != end || begin == end) return std::nullopt;
  return v;
}

int whole_number_arg(std::string_view text, const std::string& what, std::optional<int> min) {
  const auto v = parse_whole_number(text);
  if (!v) throw UsageError{what + " needs a whole number"};
  if (min && *v < *min) throw UsageError{what + " must be at least " + std::to_string(*min)};
  return *v;
}

Options parse_options(const Args& args, const std::vector<std::string>& value_options,
                      const std::vector<std::string>& flag_options) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    if (a.rfind("--", 0) == 0 && a.size() > 2) {
      if (std::find(value_options.begin(), value_options.end(), a) != value_options.end()) {
        if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
        o.values.emplace_back(a, args[++i]);
      } else if (std::find(flag_options.begin(), flag_options.end(), a) != flag_options.end()) {
        o.flags.push_back(a);
      } else {
        throw UsageError{"unknown option " + a};
      }
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

// What the process needs before the first verb runs: the output is UTF-8
// JSON, which a Windows console in the local code page (936) would garble, and
// the picture codecs are Qt plugins beside the executable, which Qt finds
// from its own folder only when an application object exists; this program
// makes none.
static void prepare_process() {
  tramelo::platform::use_utf8_console_output();
#ifdef TRAMELO_HAVE_IMAGING
  QCoreApplication::addLibraryPath(QString::fromStdString(tramelo::core::get_app_dir()));
#endif
}

}  // namespace tramelo::cli

int main(int argc, char** argv) {
  using namespace tramelo::cli;
  Args args = tramelo::platform::program_args(argc, argv);
  if (args.empty() || args[0] == "--help" || args[0] == "help") {
    print_usage(args.empty() ? stderr : stdout);
    return args.empty() ? EXIT_USAGE : EXIT_OK;
  }
  // Two-word verbs ("config get") win over one-word verbs.
  const Verb* verb = nullptr;
  std::size_t consumed = 0;
  for (const auto& v : verbs()) {
    if (args.size() >= 2 && v.name == args[0] + " " + args[1]) {
      verb = &v;
      consumed = 2;
      break;
    }
  }
  if (!verb) {
    for (const auto& v : verbs())
      if (v.name == args[0]) {
        verb = &v;
        consumed = 1;
        break;
      }
  }
  if (!verb && is_group(args[0])) {
    // "image --help" lists the image verbs; "image" alone or with an unknown
    // second word does too, as a usage error.
    const bool help = args.size() == 2 && (args[1] == "--help" || args[1] == "help");
    if (!help && args.size() >= 2)
      std::fprintf(stderr, "tramelo-cli: unknown verb '%s %s'\n", args[0].c_str(), args[1].c_str());
    print_usage(help ? stdout : stderr, args[0]);
    return help ? EXIT_OK : EXIT_USAGE;
  }
  if (!verb) {
    std::fprintf(stderr, "tramelo-cli: unknown verb '%s'\n", args[0].c_str());
    print_usage(stderr);
    return EXIT_USAGE;
  }
  // "VERB --help" answers with the verb's usage, whatever else is given.
  for (std::size_t i = consumed; i < args.size(); ++i) {
    if (args[i] == "--help") {
      std::fprintf(stdout, "usage: tramelo-cli %s %s\n", verb->name.c_str(), verb->usage.c_str());
      return EXIT_OK;
    }
  }
  try {
    tramelo::platform::init_default_platform();
    prepare_process();
    return verb->run(Args(args.begin() + static_cast<long>(consumed), args.end()));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "tramelo-cli %s: %s\nusage: tramelo-cli %s %s\n", verb->name.c_str(),
                 e.message.c_str(), verb->name.c_str(), verb->usage.c_str());
    return EXIT_USAGE;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
