// One process of the simulated CAD: start-up with its splash windows, the
// main window titled with the loaded pattern, and the commands it answers
// (compile options sheet, knitting simulation, save). Everything runs under
// the desktop lock, in window procedures or in events on the clock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/cad/cad_world.h"
#include "platform/sim/cad/pattern_scan.h"
#include "platform/sim/desktop.h"

namespace tramelo::platform::sim::cad {

inline constexpr UINT CMD_COMPILE_OPTIONS = 42809;
inline constexpr UINT CMD_SIMULATE = 43244;
inline constexpr UINT CMD_SAVE = 57603;

inline constexpr int ID_MACHINE_COMBO = 3259;
inline constexpr int ID_WIDTH_EDIT = 3026;
inline constexpr int ID_PITCH_EDIT = 3047;
inline constexpr int ID_CNT_CHECK = 3130;
inline constexpr int ID_CNT_CHECK_HIDDEN = 3131;
inline constexpr int ID_SCHEME_LIST = 3310;
inline constexpr int ID_IMPORT = 3301;
inline constexpr int ID_FILE_NAME_EDIT = 1148;
inline constexpr int ID_RATIO_BUTTON = 1201;
inline constexpr int ID_RATIO_TABLE = 1001;
inline constexpr int ID_TIME_TABLE = 1002;

// Gives a file the clock's wall time as its modification time, so that the
// tool's "fresh output" checks agree with virtual time.
void stamp_file(const std::string& native_path, double wall);

class CadProgram : public SimProgram {
 public:
  explicit CadProgram(CadWorld& world) : world_(world) {}
  void start(Desktop& desktop, Pid pid, const std::vector<std::string>& args,
             int show_cmd) override;

  // Another start of the CAD hands its pattern over to this instance.
  void open_document(const std::string& path);
  bool has_main_window() const { return main_ != 0; }

 private:
  // start-up and documents
  void show_main_window();
  void show_restore_prompt();
  void load_document();
  std::optional<LResult> main_proc(UINT msg, WParam wparam, LParam lparam);
  Hwnd box(const std::string& title, const std::string& text,
           const std::vector<std::pair<int, std::string>>& buttons, bool visible = true);
  Hwnd control(Hwnd parent, const std::string& cls, const std::string& text, int id,
               std::uint32_t style = WS_VISIBLE);
  std::string doc_name() const;
  std::string cfg_dir() const;

  // compile options sheet (cad_sheet.cpp)
  void open_sheet();
  void build_sheet_controls();
  void fill_machine_list();
  std::optional<LResult> sheet_proc(UINT msg, WParam wparam, LParam lparam);
  void close_sheet();
  void open_file_dialog();
  std::optional<LResult> file_dialog_proc(Hwnd dlg, UINT msg, WParam wparam);
  void press_ok();

  // compiling (cad_compile.cpp)
  void begin_compile(CompileRecord record);
  void show_progress();
  void tick_progress(int step);
  void finish_compile(bool write_files, bool end_dialog);
  void write_outputs();
  void show_error_box();
  void save_document();
  void write_save();
  // exclusive-write: the pattern is held against readers for a while.
  void hold_pattern_alone();

  // knitting simulation (cad_simulation.cpp)
  void open_simulation();
  std::optional<LResult> simulation_proc(UINT msg, WParam wparam);
  void open_ratio_dialog();
  void grow_ratio_table(std::size_t shown);

  CadWorld& world_;
  Desktop* desk_ = nullptr;
  Pid pid_ = 0;
  int show_cmd_ = SW_SHOWNORMAL;
  Scenario start_scenario_;
  Scenario scenario_;          // of the loaded (or loading) document
  std::string doc_path_;       // as given on the command line
  std::string doc_native_;
  bool doc_loaded_ = false;
  bool prompt_open_ = false;
  int exclusive_holds_ = 0;  // the last one started ends the hold
  PatternFacts facts_;

  Hwnd main_ = 0;
  std::vector<Hwnd> splash_;
  Hwnd sheet_ = 0;
  Hwnd combo_ = 0;
  Hwnd width_edit_ = 0;
  Hwnd pitch_edit_ = 0;
  Hwnd cnt_check_ = 0;
  Hwnd cnt_hidden_ = 0;
  Hwnd scheme_list_ = 0;
  Hwnd ok_button_ = 0;
  Hwnd file_dialog_ = 0;
  std::string scheme_;  // loaded in the sheet

  bool compiling_ = false;
  CompileRecord current_;
  Hwnd progress_ = 0;
  Hwnd progress_bar_ = 0;
  // Settings from the last OK, saved into the pattern by command 57603.
  std::optional<CompileRecord> pending_;

  Hwnd simulation_ = 0;
  Hwnd ratio_button_ = 0;
  Hwnd ratio_dialog_ = 0;
  Hwnd ratio_table_ = 0;
  std::vector<std::vector<std::u16string>> ratio_rows_;
};

}  // namespace tramelo::platform::sim::cad
