// The test CAD inside the Wine prefix: installing it where the tool looks for
// the real one, starting it with a scenario, and killing it.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tramelo::wine {

// The default install folder of the CAD on drive C:.
inline constexpr const char* CAD_HOME = "C:\\HENGQIANG\\HQPDS16(x64)";

// The test CAD as built, beside the suite.
std::string built_cad_path();

// Copies the test CAD to `folder`\`exe_name` with a "CfgFiles" folder holding
// the given scheme files; returns the executable's path.
std::string install_cad(const std::string& folder, const std::string& exe_name = "HxPDS.exe",
                        const std::vector<std::string>& schemes = {"B_scheme.cop",
                                                                   "a_scheme.cop"});

// Runs taskkill /F /IM HxPDS.exe and waits until no CAD process is left.
void kill_cad();

// Sets the scenario the next CAD start reads (environment, inherited).
void set_scenario(const std::string& scenario);

// Starts the installed CAD with a pattern (may be empty) and the show command;
// returns its process id (0 when it did not start).
platform::Pid start_cad(const std::string& pattern, int show_cmd = platform::SW_SHOWNORMAL);

// Waits for the main window with the document loaded; 0 after `timeout`.
platform::Hwnd wait_cad_main(double timeout = 15.0);

// Waits for a visible CAD window whose title contains `keyword`.
platform::Hwnd wait_cad_window(const std::string& keyword, double timeout = 10.0,
                               bool visible_only = true);

// A fresh folder under the prefix's temp folder (Windows path).
std::string make_work_dir(const std::string& name);

// Reads a whole file (Windows path); empty when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Text of a window as the platform reads it, UTF-8.
std::string text_of(platform::Hwnd hwnd);

}  // namespace tramelo::wine
