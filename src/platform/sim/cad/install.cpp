/*
 * Builds the traces an installed CAD leaves, as files under the simulation root and values in the
 * simulated registry. The steps run in order, and a required one that fails ends the install with
 * an empty result, leaving what was already written in place.
 */
#include "platform/sim/cad/install.h"

#include <filesystem>
#include <fstream>

#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace tramelo::platform::sim::cad {

namespace fs = std::filesystem;

namespace {
bool write_file(const fs::path& path, const std::string& content) {
  std::error_code ec;
  // An error here is dropped because the open below then fails, and the stream's state reports it.
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

RegValue text(const std::string& s) {
  RegValue v;
  v.type = RegValue::Type::String;
  v.text = to_u16(s);
  return v;
}
}  // namespace

std::string install_cad(SimPlatform& platform, const InstallOptions& options) {
  const auto exe = platform.native_path(options.exe);
  // The image is only a marker: the desktop runs the simulated program for
  // its file name.
  if (!write_file(exe, "MZ simulated HxPDS.exe\n")) return {};
  const auto cut = options.exe.find_last_of('\\');
  // The registry needs the folder in Windows form, so it is cut from the option's text and not
  // from the native path: "C:\A\HxPDS.exe" gives "C:\A".
  const std::string folder = cut == std::string::npos ? std::string() : options.exe.substr(0, cut);
  const auto cfg = exe.parent_path() / "CfgFiles";
  for (const auto& name : options.cop_files)
    if (!write_file(cfg / u8path(name), "[Compile]\nScheme=" + name + "\n")) return {};
  // Not schemes: the listing must pass them over.
  write_file(cfg / "readme.txt", "compile schemes\n");
  // This name contains ".cop" without ending in it, so a listing that matches the extension
  // anywhere in the name would wrongly pick it up.
  write_file(cfg / "old.cop.bak", "[Compile]\n");
  if (options.registry_entry) {
    const std::u16string key =
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + to_u16(options.uninstall_key);
    auto& reg = platform.registry();
    // The chain stops at the first value that fails; those set before it stay. The uninstaller's
    // path is quoted because a folder name may contain spaces.
    const bool ok =
        reg.set_value(RegRoot::LocalMachine, key, u"DisplayName", text("恒强制版系统 HQPDS16")) &&
        reg.set_value(RegRoot::LocalMachine, key, u"DisplayIcon", text(options.exe + ",0")) &&
        reg.set_value(RegRoot::LocalMachine, key, u"InstallLocation", text(folder + "\\")) &&
        reg.set_value(RegRoot::LocalMachine, key, u"UninstallString",
                      text("\"" + folder + "\\uninst.exe\"")) &&
        reg.set_value(RegRoot::LocalMachine, key, u"Publisher", text("HENGQIANG"));
    if (!ok) return {};
  }
  return options.exe;
}

bool cad_installed(SimPlatform& platform, const InstallOptions& options) {
  std::error_code ec;
  return fs::is_regular_file(platform.native_path(options.exe), ec);
}

}  // namespace tramelo::platform::sim::cad
