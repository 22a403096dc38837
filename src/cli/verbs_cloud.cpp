// login, logout, whoami, cloud-ls, cloud-put, cloud-get, cloud-versions,
// cloud-rm, sync: the
// cloud backup against the server of TRAMELO_SERVER_URL (else config.json's
// "server_url"). The sign-in is kept in the application folder, as the
// program keeps it.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "cli/cli.h"
#include "core/cloud/cloud_files.h"
#include "core/cloud/sync_engine.h"
#include "platform/process.h"
#include "platform/text.h"


namespace tramelo::cli {
namespace {

using namespace tramelo::core;

// Runs a cloud verb; a CloudError becomes {"error": message, "status": n}.
template <typename Fn>
int with_cloud(Fn fn) {
  // One client serves the whole verb and lives until fn has returned, so a verb may hold the
  // reference throughout its lambda but must not keep it longer. It is built before the try, so
  // the handler below covers fn alone.
  CloudClient cloud;
  try {
    // The exit code of fn is the verb's exit code, so a fail(...) returned inside the lambda
    // passes through unchanged. Exceptions other than CloudError are not caught here and go on to
    // the caller.
    return fn(cloud);
  } catch (const CloudError& e) {
    print_json(Json{{"error", e.message()}, {"status", e.status()}});
    return EXIT_FAILED;
  }
}

// The newest record of a name (the list is newest first).
const CloudFile* find_by_name(const std::vector<CloudFile>& files, const std::string& name) {
  // Several records may share a name; the first hit wins, which is the newest only while the list
  // keeps its order. With "a" at positions 0 and 3, position 0 is returned. Sorting or filtering
  // the list before this call could change which record a verb acts on.
  for (const auto& f : files)
    if (f.name == name) return &f;
  // The result points into the caller's vector, so the caller keeps the list in a local for as
  // long as it uses the record. Null means that no record has the name, and must be checked before
  // the id is read.
  return nullptr;
}

Json file_json(const CloudFile& f) {
  return Json{{"id", f.id}, {"name", f.name}, {"size", f.size}, {"version", f.version},
              {"updated_at", f.updated_at}};
}

// login USER PASSWORD (kept for scripts), login USER --password-stdin, or
// login USER on a terminal, which asks for the password without showing it.
Register login_verb{{"login", "USER [PASSWORD | --password-stdin]", [](const Args& args) {
                       const auto o = parse_options(args, {}, {"--password-stdin"});
                       const bool from_stdin = o.has_flag("--password-stdin");
                       // A password may come from one source only: "login bob pw --password-stdin"
                       // is refused, as are no USER at all and a third positional.
                       if (o.positional.empty() || o.positional.size() > 2 ||
                           (from_stdin && o.positional.size() != 1))
                         throw UsageError{"needs USER and PASSWORD, or USER --password-stdin"};
                       std::string password;
                       if (o.positional.size() == 2) {
                         password = o.positional[1];
                       } else if (from_stdin || platform::stdin_is_terminal()) {
                         // The argument is true only for the prompt on a terminal. With
                         // --password-stdin it is false, even when stdin happens to be a terminal.
                         const auto read = platform::read_stdin_line(!from_stdin);
                         // End of input and an empty line count alike as no password, and the verb
                         // ends here before any client is made.
                         if (!read || read->empty()) return fail("no password given");
                         password = *read;
                       } else {
                         // Without the flag, input that is not a terminal is never read, so a
                         // script's pipe is not swallowed as a password by accident.
                         throw UsageError{"needs PASSWORD, or --password-stdin"};
                       }
                       return with_cloud([&](CloudClient& cloud) {
                         cloud.login(o.positional[0], password);
                         print_json(Json{{"ok", true}});
                         return EXIT_OK;
                       });
                     }}};

Register logout_verb{{"logout", "", [](const Args& args) {
                        if (!args.empty()) throw UsageError{"takes no arguments"};
                        // A client for this one statement is enough, since the sign-in is kept in
                        // the application folder and not in the process.
                        CloudClient().logout();
                        print_json(Json{{"ok", true}});
                        return EXIT_OK;
                      }}};

Register whoami_verb{{"whoami", "", [](const Args& args) {
                        if (!args.empty()) throw UsageError{"takes no arguments"};
                        return with_cloud([](CloudClient& cloud) {
                          // Asked first, so that a missing sign-in gives this plain message and
                          // user_info() is called only with a sign-in present.
                          if (!cloud.logged_in()) return fail("not signed in");
                          print_json(cloud.user_info());
                          return EXIT_OK;
                        });
                      }}};

Register ls_verb{{"cloud-ls", "", [](const Args& args) {
                    if (!args.empty()) throw UsageError{"takes no arguments"};
                    return with_cloud([](CloudClient& cloud) {
                      // Started as an array and not as a default Json, which would be null: an
                      // account without files then prints [].
                      Json out = Json::array();
                      for (const auto& f : cloud_list_files(cloud)) out.push_back(file_json(f));
                      print_json(out);
                      return EXIT_OK;
                    });
                  }}};

Register put_verb{{"cloud-put", "FILE NAME", [](const Args& args) {
                     if (args.size() != 2) throw UsageError{"needs FILE and NAME"};
                     return with_cloud([&](CloudClient& cloud) {
                       // NAME is the name in the cloud and need not match the local file's name.
                       // What is printed afterwards comes from the upload's result, not from the
                       // arguments.
                       const auto up = cloud_upload_file(cloud, args[0], args[1]);
                       print_json(Json{{"id", up.file_id}, {"name", up.name}, {"size", up.size}});
                       return EXIT_OK;
                     });
                   }}};

Register get_verb{{"cloud-get", "NAME DIR [--version N]", [](const Args& args) {
                     const auto o = parse_options(args, {"--version"}, {});
                     if (o.positional.size() != 2) throw UsageError{"needs NAME and DIR"};
                     // 0 stands for "no --version given". This works because 1 is passed as the
                     // lower bound for a number the user types, and the tests on version > 0 below
                     // rely on it.
                     const int version =
                         o.value("--version") ? whole_number_arg(*o.value("--version"), "--version", 1) : 0;
                     return with_cloud([&](CloudClient& cloud) {
                       // Kept in a local because f points into it until the end of the lambda.
                       const auto files = cloud_list_files(cloud);
                       const auto* f = find_by_name(files, o.positional[0]);
                       if (!f) return fail("no such cloud file: " + o.positional[0]);
                       // The size of the record itself, replaced below when an older version is
                       // asked for, so that the printed size belongs to the version fetched.
                       std::int64_t size = f->size;
                       if (version > 0) {
                         bool found = false;
                         // The version is looked up before the download, both to learn its size
                         // and to end with a clear message, and no download started, when the file
                         // has no such version.
                         for (const auto& v : cloud_list_versions(cloud, f->id))
                           if (v.version == version) {
                             found = true;
                             size = v.size;
                           }
                         if (!found) return fail("no version " + std::to_string(version) + " of " + f->name);
                       }
                       // For a record at version 5, "--version 3" prints version 3 with that
                       // version's size; without the option 0 is passed on, and the record's own 5
                       // and size are printed.
                       const auto path = cloud_download_file(cloud, f->id, f->name, o.positional[1], version);
                       print_json(Json{{"path", path}, {"size", size},
                                       {"version", version > 0 ? version : f->version}});
                       return EXIT_OK;
                     });
                   }}};

Register versions_verb{{"cloud-versions", "NAME", [](const Args& args) {
                          if (args.size() != 1) throw UsageError{"needs NAME"};
                          return with_cloud([&](CloudClient& cloud) {
                            // Versions are listed by file id, so the name is first resolved
                            // through the file list, which has to outlive f.
                            const auto files = cloud_list_files(cloud);
                            const auto* f = find_by_name(files, args[0]);
                            if (!f) return fail("no such cloud file: " + args[0]);
                            Json out = Json::array();
                            for (const auto& v : cloud_list_versions(cloud, f->id))
                              out.push_back(Json{{"version", v.version}, {"size", v.size},
                                                 {"created_at", v.created_at}});
                            print_json(out);
                            return EXIT_OK;
                          });
                        }}};

Register rm_verb{{"cloud-rm", "NAME", [](const Args& args) {
                    if (args.size() != 1) throw UsageError{"needs NAME"};
                    return with_cloud([&](CloudClient& cloud) {
                      const auto files = cloud_list_files(cloud);
                      const auto* f = find_by_name(files, args[0]);
                      if (!f) return fail("no such cloud file: " + args[0]);
                      // Deletion goes by id and takes one record per run: the newest of that name.
                      // Should another record share the name, it is not touched by this call.
                      cloud_delete_file(cloud, f->id);
                      print_json(Json{{"ok", true}});
                      return EXIT_OK;
                    });
                  }}};

Register sync_verb{
    {"sync", "DIR [--mode local|cloud_only] [--confirm-deletions | --restore-deletions]",
     [](const Args& args) {
       const auto o = parse_options(args, {"--mode"}, {"--confirm-deletions", "--restore-deletions"});
       // The two flags give opposite answers about the same deletions, so neither is allowed to
       // win silently. Giving neither is valid and passes false for both.
       if (o.has_flag("--confirm-deletions") && o.has_flag("--restore-deletions"))
         throw UsageError{"--confirm-deletions and --restore-deletions exclude each other"};
       if (o.positional.size() != 1) throw UsageError{"needs one DIR"};
       const std::string mode = o.value("--mode") ? *o.value("--mode") : "local";
       // Checked here so that a mistyped mode ends as a usage error before the folder is resolved
       // or a client is made.
       if (mode != "local" && mode != "cloud_only") throw UsageError{"--mode is local or cloud_only"};
       // An absolute path, so every way of naming the folder shares one manifest.
       std::error_code ec;
       // Normalising works on the text of the path: run from /home/u, both "pats" and
       // "./x/../pats" become /home/u/pats.
       auto dir = std::filesystem::absolute(platform::u8path(o.positional[0]), ec).lexically_normal();
       const auto folder = platform::path_u8(dir);
       return with_cloud([&](CloudClient& cloud) {
         // The log callback prints a JSON object for each entry it is handed, so the output is a
         // sequence of objects, with the held or summary object last. A reader must not expect a
         // single document.
         const auto s = cloud_sync_folder(
             cloud, folder, mode, {}, {},
             [](const std::string& symbol, const std::string& name, const std::string& detail) {
               print_json(Json{{"log", symbol + " " + name + " " + detail}});
             },
             o.has_flag("--confirm-deletions"), o.has_flag("--restore-deletions"));
         // A held run prints how many deletions are held on each side in place of a summary, and
         // exits as failed so that a script does not take the sync for finished.
         if (s.held) {
           print_json(Json{{"held", true},
                           {"delete_local", s.held_delete_local},
                           {"delete_cloud", s.held_delete_cloud}});
           return EXIT_FAILED;
         }
         print_json(Json{{"summary",
                          {{"uploaded", s.uploaded},
                           {"downloaded", s.downloaded},
                           {"skipped", s.skipped},
                           {"failed", s.failed},
                           {"del_cloud", s.del_cloud},
                           {"del_local", s.del_local},
                           {"conflicts", s.conflicts},
                           {"left_alone", s.left_alone}}},
                         {"held", false}});
         // A run with failed files is no success: scripts must see it.
         return s.failed > 0 ? EXIT_FAILED : EXIT_OK;
       });
     }}};

}  // namespace
}  // namespace tramelo::cli
