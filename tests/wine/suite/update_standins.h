// The programs the update script runs, played by this suite's executable
// under another name (see main.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tramelo::wine {

// By the executable's own name, with `args` the arguments after it:
//   tar.exe -xf ZIP -C DIR   unpacks ZIP into DIR, as Windows' tar does
//                            (arguments split by the C runtime's rules);
//                            with TRAMELO_STANDIN_DISK_FULL set it fails as
//                            on a full disk, leaving DIR\wefton\TrameloPro.exe cut
//   TrameloPro.exe           the installed program: takes the update's
//                            result as the program does (a failure's text
//                            into said.txt), then writes started.txt beside
//                            itself with the content of version.txt
// nullopt for any other name.
std::optional<int> run_update_standin(const std::vector<std::string>& args);

}  // namespace tramelo::wine
