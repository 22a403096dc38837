// Pattern files: pds-record, machine-info, machine-type, find-pds, targets,
// compiled, thumbnail
#include <charconv>

#include "cli/cli.h"
#include "core/patterns/folders.h"
#include "core/patterns/pds_reader.h"

#ifdef TRAMELO_HAVE_IMAGING
#include <QString>

#include "imaging/thumbnail_cache.h"
#endif

namespace tramelo::cli {
namespace {

using namespace tramelo::core;

// Turns a missing value into JSON null, so that a key stays in the output and a script can tell
// "unknown" from a key that does not exist.
template <typename T>
Json opt(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// The argument is taken literally, with no option parsing: a word starting with "--" would be used
// as the path. The result refers into args and must not outlive it.
const std::string& one_arg(const Args& args, const char* what) {
  if (args.size() != 1) throw UsageError{std::string("needs one ") + what};
  return args[0];
}

Register pds_record_verb{{"pds-record", "FILE", [](const Args& args) {
                            const auto record = parse_single_pds(one_arg(args, "FILE"));
                            // A file that gives no record prints null and still exits with
                            // EXIT_OK, so a script has to look at the output and not at the exit
                            // code.
                            if (!record) {
                              print_json(nullptr);
                              return EXIT_OK;
                            }
                            // Starting from an explicit object makes a record without fields print
                            // {} and not null, which is kept for "no record".
                            Json out = Json::object();
                            for (const auto& [key, value] : *record) out[key] = opt(value);
                            print_json(out);
                            return EXIT_OK;
                          }}};

Register machine_info_verb{{"machine-info", "FILE", [](const Args& args) {
                              // The three values are independent: each can be null while the
                              // others are known.
                              const auto info = get_pds_machine_info(one_arg(args, "FILE"));
                              print_json(Json{{"type", opt(info.type)},
                                              {"width", opt(info.width)},
                                              {"needle", opt(info.needle)}});
                              return EXIT_OK;
                            }}};

Register machine_type_verb{{"machine-type", "FILE", [](const Args& args) {
                              // Prints one bare JSON value, not an object; an unknown type is
                              // null.
                              print_json(opt(get_pds_machine_type(one_arg(args, "FILE"))));
                              return EXIT_OK;
                            }}};

Register find_pds_verb{{"find-pds", "DIR", [](const Args& args) {
                          // Finding nothing is not an error here; the exit code stays EXIT_OK.
                          print_json(Json(find_pds_files(one_arg(args, "DIR"))));
                          return EXIT_OK;
                        }}};

Register targets_verb{{"targets", "DIR", [](const Args& args) {
                         print_json(Json(get_target_folders(one_arg(args, "DIR"))));
                         return EXIT_OK;
                       }}};

Register compiled_verb{{"compiled", "FILE", [](const Args& args) {
                          // The answer is in the printed JSON alone: the exit code is EXIT_OK
                          // whichever way the check turns out.
                          print_json(Json(check_pds_compiled(one_arg(args, "FILE"))));
                          return EXIT_OK;
                        }}};

#ifdef TRAMELO_HAVE_IMAGING
// Zero is refused as well, because the lower bound is 1.
int positive(const std::string& text, const char* what) {
  return whole_number_arg(text, what, 1);
}

Register thumbnail_verb{
    {"thumbnail", "FILE W H OUT.png", [](const Args& args) {
       // All four arguments are positional and none has a default.
       if (args.size() != 4) throw UsageError{"needs FILE, W, H and OUT.png"};
       const QSize size(positive(args[1], "W"), positive(args[2], "H"));
       const auto [image, from_cache] = imaging::get_cached_thumbnail(args[0], size);
       // No thumbnail means null on the output, EXIT_OK, and no file written at OUT.png.
       if (!image) {
         print_json(nullptr);
         return EXIT_OK;
       }
       // The format is named explicitly, so PNG is written whatever extension the path has. A
       // failed save is a real failure, unlike a missing thumbnail.
       if (!image->save(QString::fromStdString(args[3]), "PNG"))
         return fail("cannot write " + args[3]);
       // The size is read from the image itself, so compare it with W and H before assuming they
       // are equal.
       print_json(Json{{"from_cache", from_cache},
                       {"width", image->width()},
                       {"height", image->height()}});
       return EXIT_OK;
     }}};
#endif

}  // namespace
}  // namespace tramelo::cli
