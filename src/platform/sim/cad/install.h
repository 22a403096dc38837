// Installs the simulated CAD into the simulation root as its installer
// would: the executable under the drive's folder, the compile schemes in
// "CfgFiles" beside it, and the uninstall entry in the registry.
#pragma once

#include <string>
#include <vector>

namespace tramelo::platform::sim {
class SimPlatform;
}

namespace tramelo::platform::sim::cad {

struct InstallOptions {
  std::string exe = "C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe";
  std::vector<std::string> cop_files = {"标准.cop", "H3-2默认.cop", "Custom.COP", "鞋面.cop"};
  bool registry_entry = true;
  std::string uninstall_key = "HQPDS16(x64)";
};

// Returns the executable's path as Windows writes it, or empty on failure.
std::string install_cad(SimPlatform& platform, const InstallOptions& options = {});
// Whether the executable of `options` exists in the simulation root.
bool cad_installed(SimPlatform& platform, const InstallOptions& options = {});

}  // namespace tramelo::platform::sim::cad
