#include "core/compile/engine.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>

#include "core/compile/activity_log.h"
#include "core/config/app_config.h"
#include "core/cad/cad_process.h"
#include "core/cad/discovery.h"
#include "core/compile/log.h"
#include "core/compile/steps.h"
#include "core/compile/completion.h"
#include "core/patterns/pds_reader.h"
#include "core/cad/topmost_guard.h"
#include "core/cad/window_toolkit.h"
#include "core/cad/window_util.h"
#include "core/compile/yarn_ratio.h"
#include "platform/text.h"

namespace tramelo::core {

using namespace platform;
using compile_log::fixed;
using compile_log::flag;
using compile_log::prefix;
using compile_log::trace;
using detail::now;
using detail::plat;
using detail::sleep;
namespace fs = std::filesystem;
namespace steps = compile_steps;

void compile_log::trace(const std::string& line) {
  const auto env = plat().get_env("TRAMELO_BG_DEBUG");
  if (!env || env->empty()) return;
  // Standard output may carry machine-read lines (the cli's JSON); traces
  // never mix into them.
  std::cerr << "[bg] " << line << std::endl;
  _slog("[bg] " + line);
}

// ---- options ----

bool CompileOptions::changes_requested() const {
  return !mod_machine.empty() || mod_width.has_value() || mod_needle.has_value();
}

int CompileOptions::restart_period() const {
  if (!restart_interval || *restart_interval == 0) return 5;
  return *restart_interval;
}

int CompileOptions::yarn_timeout_seconds() const {
  if (!yarn_timeout || *yarn_timeout <= 0) return 180;
  return *yarn_timeout;
}

namespace {

template <typename Json>
bool json_flag(const Json& m, const char* key) {
  const auto it = m.find(key);
  if (it == m.end()) return false;
  if (it->is_boolean()) return it->template get<bool>();
  if (it->is_number()) return it->template get<double>() != 0;
  if (it->is_string()) return !it->template get<std::string>().empty();
  return false;
}

template <typename Json>
std::string json_text(const Json& m, const char* key) {
  const auto it = m.find(key);
  return it != m.end() && it->is_string() ? it->template get<std::string>() : std::string();
}

// An integer, or absent when missing, null, empty or not a number. Texts
// holding a whole number count, as a form field hands them over.
template <typename Json>
std::optional<int> json_int(const Json& m, const char* key) {
  const auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  if (it->is_number_integer()) return it->template get<int>();
  if (it->is_number_float()) {
    const double d = it->template get<double>();
    if (std::isfinite(d) && std::fabs(d) < 1e9) return static_cast<int>(d);
    return std::nullopt;
  }
  if (it->is_string()) {
    const std::string s = trim(it->template get<std::string>());
    try {
      std::size_t used = 0;
      const int v = std::stoi(s, &used);
      if (used == s.size()) return v;
    } catch (...) {
    }
  }
  return std::nullopt;
}

}  // namespace

CompileOptions CompileOptions::from_json(const nlohmann::json& m) {
  CompileOptions o;
  if (!m.is_object()) return o;
  o.import_cop = json_flag(m, "import_cop");
  o.cop_file = json_text(m, "cop_file");
  o.custom_cop_path = json_text(m, "custom_cop_path");
  o.loaded_folder = json_text(m, "loaded_folder");
  o.restart_enabled = json_flag(m, "restart_enabled");
  o.restart_interval = json_int(m, "restart_interval");
  o.gen_yarn_ratio = json_flag(m, "gen_yarn_ratio");
  o.compile_as_cnt = json_flag(m, "compile_as_cnt");
  o.mod_machine = json_text(m, "mod_machine");
  o.mod_width = json_int(m, "mod_width");
  o.mod_needle = json_int(m, "mod_needle");
  o.yarn_timeout = json_int(m, "yarn_timeout");
  if (const auto it = m.find("yarn_ratio_map"); it != m.end())
    o.yarn_ratio_map = yarn_ratio_map_from_json(*it);
  return o;
}

nlohmann::ordered_json CompileOptions::to_json() const {
  nlohmann::ordered_json j = {{"import_cop", import_cop},
                              {"cop_file", cop_file},
                              {"custom_cop_path", custom_cop_path},
                              {"loaded_folder", loaded_folder},
                              {"restart_enabled", restart_enabled},
                              {"restart_interval", restart_period()},
                              {"gen_yarn_ratio", gen_yarn_ratio},
                              {"compile_as_cnt", compile_as_cnt},
                              {"mod_machine", mod_machine}};
  if (mod_width) j["mod_width"] = *mod_width;
  if (mod_needle) j["mod_needle"] = *mod_needle;
  j["yarn_timeout"] = yarn_timeout_seconds();
  if (yarn_ratio_map) {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    for (const auto& [path, outcome] : *yarn_ratio_map) map[path] = yarn_outcome_to_json(outcome);
    j["yarn_ratio_map"] = std::move(map);
  }
  return j;
}

// ---- the run ----

namespace {

constexpr double SAVE_CONFIRM_LIMIT = 25.0;

std::string file_name_of(const std::string& path) {
  // Either separator: the CAD's paths use backslashes, ours may not.
  const auto pos = path.find_last_of("/\\");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// The file's key in the yarn ratio map: its absolute path. A drive path of
// the simulated desktop ("C:\...") is absolute already.
std::string absolute_key(const std::string& path) {
  const fs::path p = u8path(path);
  if (p.is_absolute()) return path_u8(p.lexically_normal());
  if (plat().native_path(path).is_absolute() && plat().native_path(path) != p) return path;
  std::error_code ec;
  const fs::path abs = fs::absolute(p, ec);
  return ec ? path : path_u8(abs.lexically_normal());
}

std::string native(const std::string& path) { return path_u8(plat().native_path(path)); }

// The folder part of a path, either separator.
std::string folder_of(const std::string& path) {
  const auto pos = path.find_last_of("/\\");
  return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

// The machine type an activity record names: the one the run sets, else
// the file's own.
std::string record_machine(const std::string& file, const CompileOptions& o) {
  if (!o.mod_machine.empty()) return o.mod_machine;
  return get_pds_machine_type(native(file)).value_or("");
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(plat().native_path(path), ec);
}

// Whether the CAD's window thread answers a message (a send that timed out
// is told apart from one answered with 0).
bool answers(Hwnd main) {
  if (main == 0 || !plat().is_window(main)) return true;  // nothing left to end
  plat().send_message(main, WM_NULL, 0, 0);
  return plat().last_error() != ERROR_TIMEOUT;
}

// Why the CAD could not be started, as the status line says it.
std::string start_failure_text(std::uint32_t error) {
  const std::string code = "（Windows 错误 " + std::to_string(error) + "）";
  switch (error) {
    case ERROR_ELEVATION_REQUIRED: return "无法启动恒强：需要以管理员身份运行" + code;
    case ERROR_ACCESS_DENIED: return "无法启动恒强：拒绝访问" + code;
    case ERROR_FILE_NOT_FOUND: return "无法启动恒强：找不到程序文件" + code;
    default: return "无法启动恒强" + code;
  }
}

inline constexpr const char* ELEVATED_CAD_STATUS =
    "恒强正以管理员身份运行，而本程序没有：恒强不接受本程序的指令。请以相同权限运行两者后重试";

inline constexpr const char* CAD_STUCK_STATUS =
    "恒强进程被结束后仍未退出：为免下一个文件被它接走，已停止编译。请在任务管理器中结束 "
    "HxPDS.exe 后重试";

class Run {
 public:
  Run(const std::vector<std::string>& files, CompileOptions& options, const FileStatusFn& on_file,
      const Progress& progress, Hwnd protect, CompileRunReport& report, const CompileRunHooks& hooks)
      : files_(files), o_(options), on_file_(on_file), progress_(progress), guard_(protect),
        protect_(protect), total_(static_cast<int>(files.size())), report_(report), hooks_(hooks) {
    report_ = CompileRunReport{};
    report_.files.resize(files.size());
  }

  int execute();

 private:
  void row(int index, const std::string& text) {
    if (on_file_) on_file_(index, text);
  }
  void status(const std::string& text) { progress_.status(text); }
  // The file's outcome, with the status line that told the user.
  void outcome(int index, FileOutcome what, const std::string& line = {}) {
    report_.files[static_cast<std::size_t>(index)].outcome = what;
    report_.files[static_cast<std::size_t>(index)].detail = line;
  }
  void fail_file(int index, FileOutcome what, const std::string& line) {
    status(line);
    outcome(index, what, line);
  }
  void stop(RunStop why, const std::string& line) {
    status(line);
    report_.stop = why;
    report_.stop_text = line;
  }
  std::string pos(int n) const {
    return "(" + std::to_string(n) + "/" + std::to_string(total_) + ")";
  }

  void keep_on_top();
  void release_top();
  enum class Load { confirmed, unconfirmed, start_failed, first_start_timeout };
  Load load_file(int index, const std::string& file);
  bool cad_refuses_messages();
  // false: the run stops.
  bool run_file(int index, const std::string& file);
  void compile_one(int index, const std::string& file);
  // The steps of one compile; each false (or 0) has told the user and
  // ended the file.
  Hwnd open_sheet(int index, const std::string& file);
  bool apply_settings(int index, const std::string& file, Hwnd sheet);
  bool trigger(int index, const std::string& file, Hwnd sheet);
  void record(int index, const std::string& file, CompletionResult result, double start,
              Hwnd main);
  void read_yarn_ratio(int index, const std::string& file, Hwnd main);
  void save_back(int index, const std::string& file, Hwnd main);
  void restart_check(int index);
  // Ends the CAD and waits until its processes are gone. False (and
  // remembered) when one is still there at the deadline: a new start would
  // hand the next file to that dying process.
  bool end_cad();
  bool end_if_hung(int index, const std::string& file, Hwnd main, bool known_hung);
  int fail(const std::string& error);
  void note_yarn(const std::string& file, YarnRatioOutcome outcome) {
    if (o_.yarn_ratio_map) (*o_.yarn_ratio_map)[absolute_key(file)] = std::move(outcome);
  }
  void note_yarn_error(const std::string& file, const std::string& error) {
    YarnRatioOutcome out;
    out.error = error;
    note_yarn(file, std::move(out));
  }

  const std::vector<std::string>& files_;
  CompileOptions& o_;
  const FileStatusFn& on_file_;
  const Progress& progress_;
  TopmostGuard guard_;
  const Hwnd protect_;
  const int total_;
  std::string exe_;
  std::string cop_path_;
  bool cop_custom_ = false;
  int successes_ = 0;
  bool started_ = false;  // a CAD came up in this run
  bool cad_stuck_ = false;  // the last kill left a CAD process behind
  CompileRunReport& report_;
  const CompileRunHooks& hooks_;
  FileResume resume_;  // of the file whose turn it is

  void step(int index, FileStep what) {
    if (hooks_.on_step) hooks_.on_step(index, what, report_.files[static_cast<std::size_t>(index)]);
  }
  // The steps after a successful compile: the yarn reading and the save-back.
  void after_success(int index, const std::string& file, Hwnd main, bool yarn);
  // A file compiled and recorded before a kill whose yarn reading is missing.
  void finish_compiled(int index, const std::string& file);
};

bool Run::end_cad() {
  cad_stuck_ = !kill_cad();
  if (cad_stuck_) _slog("CAD still running " + fixed(CAD_EXIT_DEADLINE, 0) + "s after taskkill");
  return !cad_stuck_;
}

bool Run::end_if_hung(int index, const std::string& file, Hwnd main, bool known_hung) {
  if (!known_hung && answers(main)) return false;
  const int n = index + 1;
  _slog(prefix(n) + "CAD hung, killing it");
  status("恒强无响应，已强制结束: " + file_name_of(file) + " " + pos(n));
  end_cad();
  return true;
}

void Run::keep_on_top() {
  guard_.start();
  if (!guard_.active()) {
    _slog("topmost ON SKIP: protect_hwnd invalid (" + detail::handle_text(protect_) + ")");
    return;
  }
  const bool bit = (static_cast<std::uint64_t>(plat().get_window_long(protect_, GWL_EXSTYLE)) &
                    WS_EX_TOPMOST) != 0;
  _slog("topmost ON hwnd=" + detail::handle_text(protect_) + " title='" +
        detail::prefix_chars(detail::window_text(protect_, 256), 30) + "' ret=" + flag(guard_.raised()) +
        " bit_after=" + flag(bit));
}

void Run::release_top() {
  const bool was_active = guard_.active();
  guard_.stop();
  if (was_active) _slog("compile topmost OFF");
}

Run::Load Run::load_file(int index, const std::string& file) {
  const int n = index + 1;
  const bool first = !started_;
  // The first CAD of the run stays hidden; a running CAD takes the file
  // over; after a restart this starts a new one, shown without the focus.
  const Pid pid = plat().create_process(exe_, {file}, first ? SW_HIDE : SW_SHOWNOACTIVATE);
  if (pid == 0) {
    const std::uint32_t error = plat().last_error();
    _slog(prefix(n) + "CreateProcess failed, error " + std::to_string(error));
    fail_file(index, FileOutcome::start_failed,
              start_failure_text(error) + "，跳过: " + file_name_of(file) + " " + pos(n));
    row(index, "启动失败");
    return Load::start_failed;
  }
  if (first) {
    trace(prefix(n) + "started CAD hidden with " + file);
    if (!wait_for_window({"HqPDS"}, 20.0, 0.5)) return Load::first_start_timeout;
    started_ = true;
  }
  const std::string name = file_name_of(file);
  std::string title;
  const bool loaded = wait_until(
      plat().clock(),
      [&] {
        const auto pids = hq_process_ids();
        if (!first) _hide_hq_splash_once(pids);
        // A CAD killed earlier asks whether to recover; unanswered, it never
        // loads the file.
        steps::answer_startup_prompt();
        const auto mains = _find_hq_main_windows(pids);
        title = mains.empty() ? std::string() : detail::window_text(mains.front(), 256);
        return detail::contains(title, name) && detail::contains(title, "]");
      },
      30.0, 0.1);
  if (loaded)
    _slog(prefix(n) + "文档已加载: 标题=\"" + title + "\"");
  else
    _slog(prefix(n) + "WARN: 文档加载未确认（标题=\"" + title + "\"），继续尝试");
  sleep(0.5);
  return loaded ? Load::confirmed : Load::unconfirmed;
}

bool Run::cad_refuses_messages() {
  const Hwnd main = steps::find_main_window();
  if (main == 0) return false;
  // A CAD running as administrator silently drops what an unelevated
  // program posts; every file would only wait out its time-outs.
  return !plat().post_message(main, WM_NULL, 0, 0) && plat().last_error() == ERROR_ACCESS_DENIED;
}

Hwnd Run::open_sheet(int index, const std::string& file) {
  const int n = index + 1;
  _yarn_close_dialogs({"纱线配比"}, true, 1.0);
  _yarn_close_dialogs({"模拟编织"}, false, 1.0);
  _yarn_close_dialogs({"编译选项", "Compile"}, false, 1.5);

  const bool opened = steps::open_compile_sheet(n);
  _slog(prefix(n) + "open_compile_window=" + flag(opened));
  if (!opened) {
    fail_file(index, FileOutcome::sheet_failed, "编译窗口打开超时 " + pos(n));
    row(index, "编译失败");
    return 0;
  }
  const Hwnd sheet = steps::pick_compile_sheet(n);
  if (sheet == 0) {
    _slog(prefix(n) + "comp_hwnd=0 (no valid property sheet with OK button)");
    _yarn_close_dialogs({"编译选项", "Compile"}, false, 1.5);
    fail_file(index, FileOutcome::sheet_failed, "编译选项窗口异常，跳过: " + file_name_of(file) + " " + pos(n));
    row(index, "编译失败");
  }
  return sheet;
}

bool Run::apply_settings(int index, const std::string& file, Hwnd sheet) {
  const int n = index + 1;
  sleep(0.3);
  if (o_.import_cop && !o_.cop_file.empty()) {
    status("导入编译方案: " + o_.cop_file + " " + pos(n));
    sleep(0.3);
    steps::import_scheme(sheet, o_.cop_file, cop_path_, cop_custom_);
  }

  sleep(0.3);
  std::vector<std::string> changes;
  if (!o_.mod_machine.empty()) changes.push_back("机型→" + o_.mod_machine);
  if (o_.mod_width) changes.push_back("宽度→" + std::to_string(*o_.mod_width));
  if (o_.mod_needle) changes.push_back("针/寸→" + std::to_string(*o_.mod_needle));
  if (o_.compile_as_cnt) changes.push_back("编译为CNT");
  if (!changes.empty()) {
    std::string joined;
    for (const auto& c : changes) joined += (joined.empty() ? "" : "、") + c;
    status("编译前设置 " + joined + " " + pos(n));
  }
  // Always, so the CNT box ends as asked even when it was left ticked.
  const auto [ok, message] = _hq_set_compile_dialog_fields(sheet, o_.mod_machine, o_.mod_width,
                                                           o_.mod_needle, o_.compile_as_cnt);
  _slog(prefix(n) + "set_fields ok=" + flag(ok) + " msg=" + message);
  if (ok) return true;
  fail_file(index, FileOutcome::settings_failed, "编译选项设置失败: " + message + "，跳过 " + file_name_of(file));
  row(index, "编译失败");
  plat().post_message(sheet, WM_COMMAND, IDCANCEL, 0);
  sleep(0.6);
  _yarn_close_dialogs({"编译选项", "Compile"}, false, 1.0);
  return false;
}

bool Run::trigger(int index, const std::string& file, Hwnd sheet) {
  const int n = index + 1;
  if (steps::press_ok(sheet, n)) return true;
  _slog(prefix(n) + "OK button unavailable/disabled, cancel & skip");
  plat().post_message(sheet, WM_COMMAND, IDCANCEL, 0);
  sleep(0.3);
  if (plat().is_window(sheet)) plat().post_message(sheet, WM_CLOSE, 0, 0);
  row(index, "触发失败");
  fail_file(index, FileOutcome::trigger_failed, "确定按钮无响应，跳过: " + file_name_of(file));
  return false;
}

void Run::compile_one(int index, const std::string& file) {
  const int n = index + 1;
  const Hwnd main = steps::find_main_window();
  trace(prefix(n) + "main window " + detail::handle_text(main));
  const Hwnd sheet = open_sheet(index, file);
  if (sheet == 0) return;
  if (!apply_settings(index, file, sheet)) {
    // A setting that failed because the CAD stopped answering leaves a CAD
    // that takes nothing more; only ending it frees the next file.
    end_if_hung(index, file, main, false);
    return;
  }

  const OutputStamps outputs_before = output_stamps(file);
  // A box left open by an earlier step or file would otherwise be taken
  // for this compile's error.
  std::vector<Hwnd> boxes_before = answer_open_error_boxes();
  if (!trigger(index, file, sheet)) return;

  CompileWatch watch;
  watch.sheet = sheet;
  watch.main_window = main;
  watch.pds_path = file;
  watch.start = now();
  watch.start_wall = plat().clock().wall_now();
  watch.n = n;
  watch.outputs_before = outputs_before;
  watch.boxes_before = std::move(boxes_before);
  const CompletionResult result = wait_compile_completion(watch);
  record(index, file, result, watch.start, main);
}

void Run::record(int index, const std::string& file, CompletionResult result, double start,
                 Hwnd main) {
  const int n = index + 1;
  const std::string name = file_name_of(file);
  const auto activity = [&](const char* kind, bool round_seconds) {
    detail::run_point("compiled", index);
    // A compile run again after a kill whose record exists: one record per
    // file of a run, never two.
    if (resume_.recorded) return;
    double seconds = now() - start;
    if (round_seconds) seconds = std::round(seconds * 100.0) / 100.0;
    std::string error;
    try {
      append_compile_activity(file, kind, record_machine(file, o_), folder_of(file), seconds, {hooks_.run_id, index},
                              &error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!error.empty()) {
      // A lost record never stops the run, but it is said at once.
      report_.files[static_cast<std::size_t>(index)].record_error = error;
      status("无法写入编译记录: " + error + " (" + file_name_of(file) + ")");
    }
    detail::run_point("recorded", index);
  };

  // A CAD that stopped answering (whatever the outcome looked like: under
  // Windows its sheet may vanish first) takes nothing more; only ending it
  // frees the next file.
  const auto end_if_hung = [&] { return this->end_if_hung(index, file, main, result.cad_hung); };
  switch (result.outcome) {
    case CompileOutcome::silent_failure:
      row(index, "编译未启动");
      fail_file(index, FileOutcome::not_started, "编译未启动（确定后无响应），跳过: " + name + " " + pos(n));
      end_if_hung();
      return;  // no restart check: the CAD never compiled
    case CompileOutcome::error_box:
      row(index, "编译错误");
      fail_file(index, FileOutcome::error_box, "编译错误: " + name + " " + pos(n) + "，继续下一个...");
      activity("error", false);
      step(index, FileStep::outcome);
      note_yarn_error(file, "编译错误，未生成 HCD");
      if (end_if_hung()) return;
      break;
    case CompileOutcome::time_limit:
      row(index, "编译超时");
      fail_file(index, FileOutcome::timeout, "编译超时: " + name + " " + pos(n));
      activity("timeout", true);
      step(index, FileStep::outcome);
      note_yarn_error(file, "编译超时");
      if (end_if_hung()) return;
      if (compile_still_running(main)) {
        // A CAD still compiling at the time limit answers nothing more; every
        // later file would fail behind it. End it: the next file starts a
        // fresh one, as after a periodic restart.
        _slog(prefix(n) + "CAD still busy after TIMEOUT, killing it");
        end_cad();
        return;
      }
      break;
    case CompileOutcome::no_result:
      row(index, "编译信息未出现");
      fail_file(index, FileOutcome::no_result, "编译信息未出现: " + name + " " + pos(n));
      note_yarn_error(file, "编译信息未出现");
      if (end_if_hung()) return;
      break;
    case CompileOutcome::success:
      ++successes_;
      outcome(index, FileOutcome::compiled);
      row(index, "已编译");
      status("自动编译中: " + std::to_string(successes_) + "/" + std::to_string(total_) + "...");
      activity("success", true);
      step(index, FileStep::outcome);
      after_success(index, file, main, o_.gen_yarn_ratio);
      break;
  }
  restart_check(index);
}

void Run::after_success(int index, const std::string& file, Hwnd main, bool yarn) {
  if (yarn) {
    read_yarn_ratio(index, file, main);
    step(index, FileStep::yarn_read);
  }
  if (o_.changes_requested()) {
    save_back(index, file, main);
    step(index, FileStep::saved_back);
    detail::run_point("saved", index);
  }
}

void Run::finish_compiled(int index, const std::string& file) {
  const int n = index + 1;
  _slog(prefix(n) + "compiled before the run was cut, reading its yarn ratio only");
  ++successes_;
  outcome(index, FileOutcome::compiled);
  row(index, "已编译");
  const Hwnd main = steps::find_main_window();
  if (resume_.need_yarn && o_.gen_yarn_ratio) {
    read_yarn_ratio(index, file, main);
    step(index, FileStep::yarn_read);
  }
  restart_check(index);
}

void Run::read_yarn_ratio(int index, const std::string& file, Hwnd main) {
  const int n = index + 1;
  const std::string name = file_name_of(file);
  _yarn_close_dialogs({"编译选项", "Compile"}, false, 1.5);
  row(index, "模拟配比中");
  status("纱线配比模拟: " + name + " " + pos(n));
  YarnRatioOutcome outcome = _yarn_simulate_and_read(
      main, [this](const std::string& text) { status(text); }, o_.yarn_timeout_seconds());
  if (outcome.ratio) {
    note_yarn(file, std::move(outcome));
    row(index, "已配比");
    return;
  }
  const std::string error = outcome.error;
  note_yarn(file, std::move(outcome));
  row(index, "配比失败");
  status("纱线配比失败: " + name + " —— " + error + "，继续...");
  _yarn_close_dialogs({"纱线配比"}, true, 1.0);
  _yarn_close_dialogs({"模拟编织"}, false, 2.0);
  _yarn_close_dialogs({"编译选项", "Compile"}, false, 1.5);
}

void Run::save_back(int index, const std::string& file, Hwnd main) {
  const int n = index + 1;
  const std::string name = file_name_of(file);
  row(index, "保存修改");
  status("保存机型参数回PDS: " + name + " " + pos(n));
  plat().post_message(main, WM_COMMAND, steps::CMD_SAVE, 0);
  sleep(0.4);
  const bool saved = wait_until(
      plat().clock(),
      [&] {
        // The CAD asks "save changes?" in a box titled like its main window.
        for (const auto& w : _yarn_enum_windows())
          if (w.visible && w.class_name == "#32770" && w.title == "HqPDS")
            _hq_click_dialog_default(w.hwnd, {IDYES, IDOK});
        _hq_dismiss_popups({}, 0.0);
        return machine_changes_persisted(file, o_);
      },
      SAVE_CONFIRM_LIMIT, 0.4);
  auto& report = report_.files[static_cast<std::size_t>(index)];
  if (saved) {
    report.save_back = SaveBack::confirmed;
    status("机型参数已保存: " + name);
    return;
  }
  report.save_back = SaveBack::unconfirmed;
  row(index, "保存未确认");
  status("警告: " + name + " 机型参数保存未确认（编译已完成，HCD已生成）");
}

void Run::restart_check(int index) {
  if (!o_.restart_enabled || index + 1 >= total_) return;
  const int period = o_.restart_period();
  if (period <= 0 || successes_ % period != 0) return;
  status("已编译 " + std::to_string(successes_) + " 个，正在重启恒强...");
  end_cad();
}

int Run::fail(const std::string& error) {
  try {
    _slog("compile_pds_files EXC: " + error + "\n");
  } catch (...) {
  }
  try {
    guard_.stop();
  } catch (...) {
  }
  kill_cad();
  report_.stop = RunStop::unexpected;
  report_.stop_text = "自动编译失败: " + error;
  try {
    status(report_.stop_text);
  } catch (...) {
    // The caller's own callback may be what failed.
  }
  return -1;
}

bool Run::run_file(int index, const std::string& file) {
  const int n = index + 1;
  progress_.item(static_cast<std::size_t>(index), files_.size());
  row(index, "编译中");
  status("正在编译: " + file_name_of(file) + " " + pos(n));
  _slog("compile[" + std::to_string(n) + "/" + std::to_string(total_) +
        "] START: " + file_name_of(file));
  // Deleted or renamed since the folder was loaded: the CAD would only show
  // its "cannot open" box and the file wait out the load time-outs.
  if (!file_exists(file)) {
    _slog(prefix(n) + "file missing, skipped");
    fail_file(index, FileOutcome::missing, "文件不存在，跳过: " + file_name_of(file) + " " + pos(n));
    row(index, "文件不存在");
    return true;
  }
  // A CAD killed earlier that has not exited would take this file over and
  // die with it; no new CAD is started while it is there.
  if (cad_stuck_ && !hq_process_ids().empty()) {
    _slog(prefix(n) + "a killed CAD is still running, run stopped");
    stop(RunStop::cad_stuck, CAD_STUCK_STATUS);
    row(index, "编译失败");
    release_top();
    return false;
  }
  cad_stuck_ = false;
  resume_ = hooks_.resume ? hooks_.resume(index) : FileResume{};
  // The journal knows the file was given to the CAD before the CAD has it.
  step(index, FileStep::started);
  const Load load = load_file(index, file);
  if (load == Load::start_failed) return true;
  if (load == Load::first_start_timeout) {
    stop(RunStop::cad_start_timeout, "恒强软件启动超时");
    row(index, "编译失败");
    release_top();
    // A CAD that comes up after all would stay hidden with the file
    // open; end it rather than leave it behind.
    end_cad();
    return false;
  }
  if (cad_refuses_messages()) {
    _slog(prefix(n) + "post to the CAD refused (access denied): CAD elevated");
    stop(RunStop::cad_elevated, ELEVATED_CAD_STATUS);
    row(index, "编译失败");
    release_top();
    end_cad();
    return false;
  }
  if (resume_.skip_compile) finish_compiled(index, file);
  else compile_one(index, file);
  // A CAD that never showed this file loaded may be stuck; every later file
  // would fail behind it. The next file starts a fresh one.
  if (load == Load::unconfirmed && !hq_process_ids().empty()) {
    _slog(prefix(n) + "load never confirmed, killing the CAD");
    end_cad();
  }
  return true;
}

int Run::execute() {
  try {
    exe_ = get_hq_exe_path();
    if (exe_.empty()) {
      stop(RunStop::cad_not_found, CAD_NOT_FOUND_STATUS);
      return 0;
    }
    const std::string scheme = o_.import_cop ? o_.cop_file : std::string();
    std::tie(cop_path_, cop_custom_) =
        resolve_cop_path(scheme, o_.custom_cop_path, o_.loaded_folder);
    cop_path_ = normalize_cad_path(cop_path_);

    status("正在后台自动编译（恒强可被遮挡，无需值守）...");
    if (!end_cad()) {
      stop(RunStop::cad_stuck, CAD_STUCK_STATUS);
      return 0;
    }
    sleep(0.3);

    keep_on_top();
    if (o_.gen_yarn_ratio) o_.yarn_ratio_map = YarnRatioMap{};

    for (int index = 0; index < total_; ++index) {
      if (!run_file(index, files_[static_cast<std::size_t>(index)])) return successes_;
      const FileReport& done = report_.files[static_cast<std::size_t>(index)];
      // The row's last word keeps a lost record in sight.
      if (!done.record_error.empty())
        row(index, done.outcome == FileOutcome::compiled ? "已编译，记录未写入" : "记录未写入");
      if (hooks_.on_done) hooks_.on_done(index, done);
    }

    release_top();
    end_cad();
    return successes_;
  } catch (const std::exception& e) {
    // Also before the run really began: the caller never sees an exception.
    return fail(e.what());
  } catch (...) {
    return fail("unknown error");
  }
}

}  // namespace

std::string yarn_map_key(const std::string& file) { return absolute_key(file); }

bool machine_changes_persisted(const std::string& file, const CompileOptions& o) {
  const MachineInfo info = get_pds_machine_info(native(file));
  if (!o.mod_machine.empty() && info.type != o.mod_machine) return false;
  const auto same = [](const std::optional<std::uint32_t>& got, const std::optional<int>& want) {
    return !want || (got && *want >= 0 && *got == static_cast<std::uint32_t>(*want));
  };
  return same(info.width, o.mod_width) && same(info.needle, o.mod_needle);
}

std::string record_compile_found_after_cut(const std::string& file, const CompileOptions& options,
                                           double seconds, const std::string& run_id, int index) {
  std::string error;
  append_compile_activity(file, "success", record_machine(file, options), folder_of(file),
                          std::round(seconds * 100.0) / 100.0,
                          {run_id, index}, &error);
  return error;
}

namespace detail {
namespace {
RunPointHook& point_hook() {
  static RunPointHook hook;
  return hook;
}
}  // namespace
void set_run_point_hook(RunPointHook hook) { point_hook() = std::move(hook); }
void run_point(const char* point, int index) {
  if (const auto& hook = point_hook()) hook(point, index);
}
}  // namespace detail

int CompileRunReport::count(FileOutcome outcome) const {
  int n = 0;
  for (const auto& f : files) n += f.outcome == outcome ? 1 : 0;
  return n;
}

int CompileRunReport::save_unconfirmed() const {
  int n = 0;
  for (const auto& f : files) n += f.save_back == SaveBack::unconfirmed ? 1 : 0;
  return n;
}

int compile_pds_files(const std::vector<std::string>& pds_files, CompileOptions& options,
                      const FileStatusFn& on_file_status, const Progress& progress,
                      Hwnd protect_hwnd, CompileRunReport* report, const CompileRunHooks& hooks) {
  CompileRunReport local;
  Run run(pds_files, options, on_file_status, progress, protect_hwnd, report ? *report : local, hooks);
  return run.execute();
}

}  // namespace tramelo::core
