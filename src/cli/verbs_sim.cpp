// Verbs of the simulated desktop: installing the simulated CAD and looking at
// its windows. Linux only: the simulation does not exist in Windows builds.
#include <cstdlib>

#include "cli/cli.h"
#include "platform/platform.h"
#include "platform/sim/cad/install.h"
#include "platform/sim/cad/scenario.h"
#include "platform/sim/cad/cad_world.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace tramelo::cli {

namespace {

using platform::Hwnd;
namespace sim = platform::sim;

// Returns null when the running backend is not the simulated one, so callers test the result
// before use. The object belongs to the platform layer and must not be deleted.
sim::SimPlatform* sim_platform() {
  return dynamic_cast<sim::SimPlatform*>(&platform::current());
}

int sim_install(const Args& args) {
  const auto o = parse_options(args, {}, {"--no-registry"});
  if (!o.positional.empty()) throw UsageError{"takes no arguments"};
  auto* p = sim_platform();
  if (!p) return fail("sim-install needs the simulated backend");
  sim::cad::InstallOptions options;
  // The flag is negative and the field positive, so the registry entry is made unless the flag is
  // given.
  options.registry_entry = !o.has_flag("--no-registry");
  const auto exe = sim::cad::install_cad(*p, options);
  if (exe.empty()) return fail("安装模拟恒强失败: " + p->sim_root());
  // "exe" is the path as the installer returned it, and "native" is the same path after
  // native_path() has translated it.
  print_json(Json{{"exe", exe},
                  {"native", platform::path_u8(p->native_path(exe))},
                  {"sim_root", p->sim_root()}});
  return EXIT_OK;
}

// Builds the description shared by top-level windows and child controls. The common fields come
// first, then those that fit the window class; a class not named below gets the common fields
// only.
Json control_json(sim::SimPlatform& p, Hwnd h) {
  Json c{{"hwnd", h},
         {"parent", p.get_parent(h)},
         {"id", p.get_dlg_ctrl_id(h)},
         {"class", platform::to_u8(p.get_class_name(h, 64))},
         {"text", platform::to_u8(p.get_window_text(h, 512))},
         {"visible", p.is_window_visible(h)},
         {"enabled", p.is_window_enabled(h)}};
  // Lower-cased for the comparisons below, while the "class" field above keeps its original
  // spelling.
  const auto cls = platform::ascii_lower(platform::to_u8(p.get_class_name(h, 64)));
  const auto* state = p.desktop().control(h);
  // Without a control record there are no items, rows or check state to read, so the common fields
  // are the whole answer.
  if (!state) return c;
  if (cls == "combobox" || cls == "listbox") {
    Json items = Json::array();
    for (const auto& item : state->items) items.push_back(platform::to_u8(item));
    c["items"] = items;
    c["selected"] = state->cur_sel;
  } else if (cls == "button") {
    // The low four bits of a button's style hold its kind. Other kinds, such as push buttons,
    // share the class name and must not get a "checked" field.
    const auto kind = p.get_window_long(h, platform::GWL_STYLE) & 0xF;
    if (kind == platform::BS_CHECKBOX || kind == platform::BS_AUTOCHECKBOX) c["checked"] = state->check;
  } else if (cls == "syslistview32") {
    Json rows = Json::array();
    for (const auto& row : state->rows) {
      Json r = Json::array();
      for (const auto& cell : row) r.push_back(platform::to_u8(cell));
      rows.push_back(r);
    }
    c["rows"] = rows;
  } else if (cls == "msctls_progress32") {
    c["position"] = state->progress;
  }
  return c;
}

// Starts the simulated CAD on FILE in virtual time, lets it load, optionally
// sends it commands, and prints its windows with their controls.
int sim_windows(const Args& args) {
  const auto o = parse_options(args, {"--scenario", "--command", "--wait"}, {});
  if (o.positional.size() != 1) throw UsageError{"needs one pattern file"};
  auto* current = sim_platform();
  if (!current) return fail("sim-windows needs the simulated backend");
  // A second platform is built on the same sim_root, so it sees the same installed files while its
  // windows and its virtual clock are separate from those of the current platform.
  sim::SimOptions options;
  options.sim_root = current->sim_root();
  options.virtual_clock = true;
  sim::SimPlatform p(options);
  const auto& file = o.positional.front();
  // The scenario has to be set before the process is created, because it belongs to the file that
  // the process is about to open.
  if (const auto* s = o.value("--scenario"); s && !p.cad().set_scenario(file, *s))
    throw UsageError{"unknown scenario '" + *s + "'"};
  std::string exe = "C:\\HENGQIANG\\HQPDS16(x64)\\HxPDS.exe";
  // The fixed path applies when the CAD is already installed; otherwise it is installed now and
  // the path returned by the installer is used.
  if (!sim::cad::cad_installed(p)) exe = sim::cad::install_cad(p);
  // The same wait follows the start and each command, so two commands with the default take 3 + 3
  // + 3 = 9 seconds of virtual time.
  double wait = 3.0;
  if (const auto* w = o.value("--wait")) wait = std::atof(w->c_str());
  if (p.create_process(exe, {file}, platform::SW_SHOWNORMAL) == 0)
    return fail("模拟恒强无法启动: " + exe);
  // Loading happens while this clock advances; without the wait, the search below could run before
  // the main window exists.
  p.clock().sleep(wait);
  for (const auto& cmd : o.all("--command")) {
    Hwnd main = 0;
    // The window is looked up again for each command, by a title that begins with "HqPDS", since
    // an earlier command may have changed which windows are open.
    for (Hwnd h : p.enum_windows())
      if (platform::to_u8(p.get_window_text(h, 256)).rfind("HqPDS", 0) == 0) {
        main = h;
        break;
      }
    p.post_message(main, platform::WM_COMMAND, static_cast<platform::WParam>(whole_number_arg(cmd, "--command", 0)), 0);
    // Posting does not wait for the command to be handled, so time must pass before the next
    // command or the final listing.
    p.clock().sleep(wait);
  }
  Json windows = Json::array();
  for (Hwnd h : p.enum_windows()) {
    const auto pid = p.get_window_thread_process_id(h).second;
    // Windows are chosen by the executable of their process, so dialogs of the CAD are included
    // whatever their title. The name is lower-cased to match the literal.
    if (platform::ascii_lower(p.desktop().process_exe(pid)) != u"hxpds.exe") continue;
    Json w = control_json(p, h);
    // Parent and control id describe child controls; a top-level window gets its process and owner
    // instead.
    w.erase("parent");
    w.erase("id");
    w["pid"] = pid;
    w["owner"] = p.get_window(h, platform::GW_OWNER);
    Json controls = Json::array();
    for (Hwnd c : p.enum_child_windows(h)) controls.push_back(control_json(p, c));
    w["controls"] = controls;
    windows.push_back(w);
  }
  print_json(Json{{"file", file}, {"windows", windows}});
  // Runs after the result is printed, and ends the CAD that this verb started.
  p.run_and_wait("taskkill", {"/F", "/IM", "HxPDS.exe"}, 5);
  return EXIT_OK;
}

const Register install_verb{{"sim-install", "[--no-registry]", sim_install}};
const Register windows_verb{
    {"sim-windows", "FILE [--scenario NAME] [--command ID]... [--wait SECONDS]", sim_windows}};

}  // namespace

}  // namespace tramelo::cli
