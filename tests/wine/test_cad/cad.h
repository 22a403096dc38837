// A stand-in for the knitting CAD, built from real Win32 windows and
// controls, so the automation stack can be run against an independent
// implementation of Win32 (Wine). It shows the CAD's windows with the titles,
// classes and control IDs the tool relies on, writes output files beside the
// pattern and saves machine settings back into the pattern file.
//
// Behaviour switches ("scenarios") come from the command line
// (--scenario=NAME) or from the environment variable HXPDS_SCENARIO, which
// holds either one scenario or entries "stem=scenario" separated by ";" (an
// entry without "=" is the default), so one run can give each pattern its own
// outcome. A scenario is an outcome word and flags joined by "+" or ","
// (names as the simulated CAD spells them):
//
//   ok                 progress window, output files, visible "编译信息"
//   error-box          progress window, then an error box "错误"; no output
//   hidden-end-dialog  output files and a "编译信息" that is never shown
//   ok-disabled        the sheet's OK button stays disabled
//   silent-fail        OK closes the sheet and nothing else happens
//   no-info            output files, no end dialog at all
//   splash             a "FakeWnd" splash and a "Dialog" box at start-up
//   save-ask           saving asks in a box titled "HqPDS" (是 = IDYES)
//   no-save            saving changes nothing (also "save-not-persisted")
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hxpds {

inline constexpr int CMD_COMPILE_OPTIONS = 42809;
inline constexpr int CMD_SIMULATE = 43244;
inline constexpr int CMD_SAVE = 57603;

inline constexpr int ID_MACHINE_COMBO = 3259;
inline constexpr int ID_WIDTH_EDIT = 3026;
inline constexpr int ID_PITCH_EDIT = 3047;
inline constexpr int ID_OPEN_NAME_EDIT = 1148;

inline constexpr wchar_t MAIN_CLASS[] = L"Afx:HxPDS:Main";
inline constexpr ULONG_PTR COPYDATA_OPEN = 0x48515044;  // "HQPD"

enum class Outcome { Ok, ErrorBox, HiddenEndDialog, OkDisabled, SilentFail, NoInfo, Hung };

struct Scenario {
  Outcome outcome = Outcome::Ok;
  bool splash = false;
  bool save_ask = false;
  bool no_save = false;
};

// The scenario for a pattern: --scenario wins, then a "stem=" entry, then the
// default entry of HXPDS_SCENARIO, then "ok".
Scenario scenario_for(const std::wstring& pattern_path);
void set_forced_scenario(const std::wstring& text);

// Machine parameters stored in a pattern file.
struct MachineParams {
  std::wstring type;   // identifier after "START", e.g. "H2-2"
  std::uint32_t width = 0;
  std::uint32_t pitch = 0;
};
std::optional<MachineParams> read_machine_params(const std::wstring& path);
// Rewrites the pattern's "Contents" stream with the given values.
bool save_machine_params(const std::wstring& path, const MachineParams& params);

// ---- shared state of the one UI thread ----
struct State {
  HINSTANCE instance = nullptr;
  HWND main = nullptr;
  std::wstring document;  // loaded pattern, full path; empty when none
  MachineParams params;   // what the document holds / the last OK confirmed
  bool params_known = false;
  bool compile_as_cnt = false;  // the sheet remembers the box between openings
  HWND sheet = nullptr;
};
State& state();

// Runs `fn` on the UI thread after `ms` milliseconds.
void after(UINT ms, std::function<void()> fn);

// A real dialog (class #32770) from an in-memory template without items;
// controls are added with `control`. A top-level one is created hidden and
// shown by show_dialog once its controls are in place.
HWND create_dialog(HWND owner, const std::wstring& title, DWORD style, int width, int height,
                   DLGPROC proc);
void show_dialog(HWND dialog);
HWND control(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, int id,
             int x, int y, int width, int height);
std::wstring window_text(HWND hwnd);
std::wstring base_name(const std::wstring& path);
std::wstring folder_of(const std::wstring& path);
std::wstring exe_folder();

void load_document(const std::wstring& path);
void open_compile_sheet();
void open_simulation();
void save_document();
void show_splash();

}  // namespace hxpds
