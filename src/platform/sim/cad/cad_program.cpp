// Start-up, documents, the main window's commands and saving.
#include "platform/sim/cad/cad_program.h"

#include <filesystem>

#include "platform/sim/pds_file.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace tramelo::platform::sim::cad {

namespace fs = std::filesystem;

namespace {
// The CAD is an MFC program; the toolkit skips windows of this class kind
// when it looks for progress dialogs.
constexpr const char* MAIN_CLASS = "Afx:00400000:8:00010005:00000000:00D80387";
constexpr double MAIN_DELAY = 1.0;
constexpr double SLOW_MAIN_DELAY = 12.0;
constexpr double LOAD_DELAY = 0.5;
constexpr double SPLASH_LINGER = 1.0;
constexpr double FORWARD_DELAY = 0.2;
constexpr double COMMAND_DELAY = 0.3;
constexpr double SLOW_EXIT_LINGER = 3.0;
constexpr double EXCLUSIVE_WRITE_SECONDS = 2.0;
}  // namespace

void CadProgram::start(Desktop& desktop, Pid pid, const std::vector<std::string>& args,
                       int show_cmd) {
  desk_ = &desktop;
  pid_ = pid;
  show_cmd_ = show_cmd;
  world_.note_start();
  // Only the first argument counts, as the pattern's path; without one the CAD comes up empty.
  if (!args.empty()) doc_path_ = args.front();
  // Stays with the process for its whole life, while scenario_ is replaced with each document that
  // is loaded.
  start_scenario_ = world_.scenario_for(doc_path_);

  // A second start hands its pattern to the running instance and ends.
  if (world_.running_instance(this)) {
    // The running instance is looked up again when the event fires, because it may have ended
    // within the 0.2 s. With none left, or with no path, this process just ends. It never
    // registers itself with add_instance.
    const std::string path = doc_path_;
    desk_->schedule_for(pid_, FORWARD_DELAY, [this, path] {
      if (CadProgram* running = world_.running_instance(this); running && !path.empty())
        running->open_document(path);
      desk_->kill_process(pid_);
    });
    return;
  }
  world_.add_instance(this);
  if (start_scenario_.has(Switch::Elevated)) desk_->set_elevated(pid_, true);
  if (start_scenario_.has(Switch::SlowExit)) desk_->set_exit_linger(pid_, SLOW_EXIT_LINGER);
  // Comes after SlowExit, so with both switches set the -1 is what remains.
  if (start_scenario_.has(Switch::NoExit)) desk_->set_exit_linger(pid_, -1);
  if (start_scenario_.has(Switch::Bits32)) desk_->set_process_32bit(pid_, true);

  // Windows gives every GUI thread its hidden IME windows with its first
  // window; they live as long as the process and sit among its top-level
  // windows, so whoever looks for the CAD's windows meets them.
  WindowSpec ime{"IME", "Default IME", 0, 0, 0, 0, 0, pid_};
  desk_->create_window(ime);
  WindowSpec ctf{"MSCTFIME UI", "MSCTFIME UI", 0, 0, 0, 0, 0, pid_};
  desk_->create_window(ctf);
  WindowSpec fake{"FakeWnd1", "", 0, WS_VISIBLE, 0, 0, 0, pid_};
  splash_.push_back(desk_->create_window(fake));
  WindowSpec dialog{"#32770", "Dialog", 0, WS_VISIBLE, 0, 0, 0, pid_};
  splash_.push_back(desk_->create_window(dialog));
  // Leaves the two splash windows up and main_ at 0. A pattern handed over later is then only
  // remembered by open_document, never loaded.
  if (start_scenario_.has(Switch::NoStart)) return;
  const double delay = start_scenario_.has(Switch::SlowStart) ? SLOW_MAIN_DELAY : MAIN_DELAY;
  desk_->schedule_for(pid_, delay, [this] { show_main_window(); });
}

// The splash windows outlive the main window's appearance by 1.0 s, while the document loads after
// 0.5 s. For about half a second the title can already name the pattern with the splash still
// there.
void CadProgram::show_main_window() {
  WindowSpec spec{MAIN_CLASS, "HqPDS", 0, 0, 0, 0, 0, pid_};
  main_ = desk_->create_window(spec, [this](Hwnd, UINT msg, WParam w, LParam l) {
    return main_proc(msg, w, l);
  });
  // The window is created without WS_VISIBLE, so for SW_HIDE there is nothing to do.
  if (show_cmd_ != SW_HIDE) desk_->show(main_, show_cmd_);
  desk_->schedule_for(pid_, SPLASH_LINGER, [this] {
    for (Hwnd h : splash_) desk_->destroy_window(h);
    splash_.clear();
  });
  // Loading now depends on the answer to the prompt, whose window procedure schedules it.
  if (start_scenario_.has(Switch::RestorePrompt)) {
    show_restore_prompt();
    return;
  }
  desk_->schedule_for(pid_, LOAD_DELAY, [this] { load_document(); });
}

void CadProgram::show_restore_prompt() {
  // While this is set, open_document only records its path. The load after the answer reads
  // doc_path_ then, so it picks up the newest pattern and runs once.
  prompt_open_ = true;
  const Hwnd prompt = box("是否恢复", "上次没有正常退出，是否恢复未保存的花型？",
                          {{IDOK, "恢复"}, {IDCANCEL, "不恢复"}});
  desk_->set_window_proc(prompt, [this, prompt](Hwnd, UINT msg, WParam w, LParam)
                                     -> std::optional<LResult> {
    // Either button and closing the box all lead to the same load; the answer itself is not kept.
    // Other messages are passed on with nullopt.
    const bool answer = msg == WM_COMMAND && (loword(w) == IDOK || loword(w) == IDCANCEL);
    if (!answer && msg != WM_CLOSE) return std::nullopt;
    desk_->destroy_window(prompt);
    prompt_open_ = false;
    desk_->schedule_for(pid_, LOAD_DELAY, [this] { load_document(); });
    return 0;
  });
}

// Clearing doc_loaded_ at once makes main_proc ignore compile, simulation and save until the new
// pattern is in. The path is not captured by the event: load_document reads doc_path_ when it
// runs, so of two quick calls the later path wins.
void CadProgram::open_document(const std::string& path) {
  doc_path_ = path;
  doc_loaded_ = false;
  if (!main_ || prompt_open_) return;  // start-up loads it when it gets there
  desk_->schedule_for(pid_, LOAD_DELAY, [this] { load_document(); });
}

std::string CadProgram::doc_name() const {
  // Cuts after the last separator of either kind, so "C:\work\a.pds" gives "a.pds"; a path without
  // one is returned whole.
  const auto cut = doc_path_.find_last_of("\\/");
  return cut == std::string::npos ? doc_path_ : doc_path_.substr(cut + 1);
}

std::string CadProgram::cfg_dir() const {
  return path_u8(world_.platform().native_path("C:\\HENGQIANG\\HQPDS16(x64)\\CfgFiles"));
}

void CadProgram::load_document() {
  if (doc_path_.empty() || !desk_->is_window(main_)) return;
  // A process that came up wrong never loads anything, whatever it is given.
  if (start_scenario_.has(Switch::NeverLoads)) return;
  // Set before the file is read, because OpenFails has to be judged by the new document's
  // scenario. If opening fails, doc_loaded_ stays false and the commands stay without effect.
  doc_native_ = world_.key_of(doc_path_);
  scenario_ = world_.scenario_for(doc_path_);
  auto contents = world_.platform().read_root_stream(doc_native_, "Contents");
  if (!contents || scenario_.has(Switch::OpenFails)) {
    box("提示", "无法打开文件 " + doc_path_, {{IDOK, "确定"}});
    return;
  }
  facts_ = scan_pattern(*contents);
  // Settings confirmed for the previous pattern must not be saved into this one.
  pending_.reset();
  doc_loaded_ = true;
  world_.hold_open(pid_, doc_native_);
  desk_->set_text_u8(main_, "HqPDS - [" + doc_name() + "]");
}

// Answers a command at once and does the work in a later event, so the sender is never held up by
// a dialog being built. Returning nullopt marks a message as not handled here.
std::optional<LResult> CadProgram::main_proc(UINT msg, WParam wparam, LParam) {
  if (msg == WM_CLOSE) {
    desk_->schedule_for(pid_, 0.1, [this] { desk_->kill_process(pid_); });
    return 0;
  }
  if (msg != WM_COMMAND) return std::nullopt;
  switch (loword(wparam)) {
    case CMD_COMPILE_OPTIONS:
      // Only the options sheet is refused during a compile; simulation and save need no more than
      // a loaded document.
      if (doc_loaded_ && !compiling_ && !scenario_.has(Switch::SheetNeverOpens))
        desk_->schedule_for(pid_, COMMAND_DELAY, [this] { open_sheet(); });
      return 0;
    case CMD_SIMULATE:
      if (doc_loaded_) desk_->schedule_for(pid_, COMMAND_DELAY, [this] { open_simulation(); });
      return 0;
    case CMD_SAVE:
      if (doc_loaded_) desk_->schedule_for(pid_, COMMAND_DELAY, [this] { save_document(); });
      return 0;
    default:
      return 0;  // other commands (a stray IDCANCEL) do nothing here
  }
}

// The first button in the list becomes the default one, so callers put the expected answer first.
// The handle is returned for callers that must react to the answer, as the restore and save
// prompts do by setting a window procedure.
Hwnd CadProgram::box(const std::string& title, const std::string& text,
                     const std::vector<std::pair<int, std::string>>& buttons, bool visible) {
  WindowSpec spec{"#32770", title, 0, visible ? WS_VISIBLE : 0u, 0, 0, main_, pid_};
  const Hwnd h = desk_->create_window(spec);
  control(h, "Static", text, -1);
  bool first = true;
  for (const auto& [id, label] : buttons) {
    control(h, "Button", label, id, WS_VISIBLE | (first ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON));
    first = false;
  }
  return h;
}

Hwnd CadProgram::control(Hwnd parent, const std::string& cls, const std::string& text, int id,
                         std::uint32_t style) {
  WindowSpec spec{cls, text, id, style, 0, parent, 0, pid_};
  return desk_->create_window(spec);
}

// ---- saving ----

void CadProgram::save_document() {
  const Hwnd ask = box("HqPDS", "是否保存对“" + doc_name() + "”的修改？",
                       {{IDYES, "是(&Y)"}, {IDNO, "否(&N)"}, {IDCANCEL, "取消"}});
  desk_->set_window_proc(ask, [this, ask](Hwnd, UINT msg, WParam w, LParam)
                                  -> std::optional<LResult> {
    // IDOK counts as yes, although the box has no button with that id. The box is destroyed first
    // and the file is written half a second later, so the save is not done yet when the box
    // disappears.
    if (msg == WM_COMMAND && (loword(w) == IDYES || loword(w) == IDOK)) {
      desk_->destroy_window(ask);
      desk_->schedule_for(pid_, 0.5, [this] { write_save(); });
      return 0;
    }
    return std::nullopt;  // no, cancel and close end the box without saving
  });
}

// Writes the settings of the last OK into the pattern. A field the user left empty or unreadable
// is left out of the patch: a blank pitch edit gives no needle, hence no gauge. Without a
// confirmed sheet the patch is empty, but the save still runs and is noted.
void CadProgram::write_save() {
  SaveRecord rec;
  rec.file = doc_native_;
  PdsMachinePatch patch;
  if (pending_) {
    rec.machine = pending_->machine;
    rec.width = pending_->width;
    rec.needle = pending_->needle;
    if (!pending_->machine.empty()) patch.type_id = pending_->machine;
    if (pending_->width) patch.width = static_cast<std::uint32_t>(*pending_->width);
    if (pending_->needle) patch.gauge = static_cast<std::uint32_t>(*pending_->needle);
  }
  // With this switch the save is noted and the file is left as it was.
  if (!scenario_.has(Switch::SaveNotPersisted)) {
    rec.written = patch_pds_file(doc_native_, patch);
    if (rec.written) stamp_file(doc_native_, desk_->clock().wall_now());
    // Rereads the pattern so that the next sheet and the next simulation start from the saved
    // values, not from those found at loading.
    if (rec.written)
      if (auto contents = world_.platform().read_root_stream(doc_native_, "Contents"))
        facts_ = scan_pattern(*contents);
  }
  world_.note_save(rec);
  hold_pattern_alone();
}

void CadProgram::hold_pattern_alone() {
  if (!scenario_.has(Switch::ExclusiveWrite) || !doc_loaded_) return;
  // Each hold gets its own number and only the newest may release. With saves at 10 s and 11 s,
  // the event at 12 s sees 1 against 2 and does nothing, and the one at 13 s releases, so the
  // second hold keeps its full two seconds.
  const int hold = ++exclusive_holds_;
  world_.hold_exclusively(pid_, true);
  desk_->schedule_for(pid_, EXCLUSIVE_WRITE_SECONDS, [this, hold] {
    if (hold == exclusive_holds_) world_.hold_exclusively(pid_, false);
  });
}

}  // namespace tramelo::platform::sim::cad
