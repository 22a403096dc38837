// The desktop's private records, shared by its implementation files.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/sim/desktop.h"

namespace tramelo::platform::sim {

struct Desktop::Window {
  Hwnd hwnd = 0;
  std::u16string cls;
  std::u16string cls_lower;
  std::u16string text;
  int id = 0;
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  Hwnd parent = 0;
  Hwnd owner = 0;
  Pid pid = 0;
  bool iconic = false;
  std::vector<Hwnd> children;  // creation order
  WindowProc proc;
  ControlState state;
  Hwnd header = 0;  // SysListView32: its SysHeader32 child
};

struct Desktop::Process {
  Pid pid = 0;
  Tid tid = 0;
  std::u16string exe;
  bool alive = true;
  bool hung = false;
  bool elevated = false;
  bool is_32bit = false;  // its records in memory take the 32-bit layout
  // Killed but not yet gone: its windows and memory are gone and it runs
  // nothing more, yet it still shows in the process list (and a new CAD
  // start still finds it as the running instance) until it exits.
  bool terminated = false;
  double exit_linger = 0;  // seconds from the kill to the exit; < 0: never
  std::unique_ptr<SimProgram> program;
  // Blocks of this process's address space, keyed by base address.
  std::map<RemoteAddr, std::vector<std::uint8_t>> memory;
  RemoteAddr next_addr = 0;
};

}  // namespace tramelo::platform::sim
