// A compile after OK: the progress window, then by scenario the end dialog
// with output files, an error box, a crash, or nothing at all.
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/sim/cad/cad_program.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace tramelo::platform::sim::cad {

namespace fs = std::filesystem;

namespace {
constexpr double PROGRESS_DELAY = 0.3;
// Counted from the moment the progress window shows, so a compile ends 0.3 + 3.0 = 3.3 s after OK
// and a failure comes 0.3 + 1.0 = 1.3 s after it.
constexpr double COMPILE_SECONDS = 3.0;
constexpr double FAILURE_AFTER = 1.0;
constexpr double TICK = 0.5;
// The yarn reading waits for an ".HCD" above 100 000 bytes; real ones are.
constexpr std::size_t OUTPUT_SIZE = 120 * 1024;

}  // namespace

void stamp_file(const std::string& native_path, double wall) {
  timespec times[2];
  // Access and modification time get the same value. Flooring first keeps the nanosecond part
  // non-negative: 12.25 becomes 12 s and 250000000 ns.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(std::floor(wall));
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((wall - std::floor(wall)) * 1e9);
  ::utimensat(AT_FDCWD, native_path.c_str(), times, 0);
}

void CadProgram::begin_compile(CompileRecord record) {
  current_ = std::move(record);
  // Returns before compiling_ is set, so no progress window appears and the options command keeps
  // working.
  if (scenario_.has(Switch::SilentFail)) {
    current_.outcome = "silent";
    world_.note_compile(current_);
    return;
  }
  compiling_ = true;
  desk_->schedule_for(pid_, PROGRESS_DELAY, [this] { show_progress(); });
  const double fail_at = PROGRESS_DELAY + FAILURE_AFTER;
  const double end_at = PROGRESS_DELAY + COMPILE_SECONDS;
  // The order of the tests decides when several switches are set: Crash wins over ErrorBox, and so
  // on down. Each branch notes its outcome as the compile starts, so the world holds "compiled"
  // 3.3 s before the files exist.
  if (scenario_.has(Switch::Crash)) {
    current_.outcome = "crashed";
    world_.note_compile(current_);
    desk_->schedule_for(pid_, fail_at, [this] { desk_->kill_process(pid_); });
  } else if (scenario_.has(Switch::ErrorBox)) {
    current_.outcome = "error";
    world_.note_compile(current_);
    desk_->schedule_for(pid_, fail_at, [this] {
      finish_compile(false, false);
      show_error_box();
    });
  } else if (scenario_.has(Switch::EndlessProgress)) {
    // No end is scheduled here: compiling_ stays true, the ticks go on, and main_proc ignores the
    // options command from then on.
    current_.outcome = "endless";
    world_.note_compile(current_);
  } else if (scenario_.has(Switch::NoResult)) {
    current_.outcome = "no-result";
    world_.note_compile(current_);
    desk_->schedule_for(pid_, end_at, [this] { finish_compile(false, false); });
  } else {
    current_.outcome = "compiled";
    world_.note_compile(current_);
    const bool dialog = !scenario_.has(Switch::NoEndDialogFreshFiles);
    desk_->schedule_for(pid_, end_at, [this, dialog] { finish_compile(true, dialog); });
  }
}

void CadProgram::show_progress() {
  if (!compiling_) return;
  const bool untitled = scenario_.has(Switch::UntitledProgress);
  WindowSpec spec{"#32770", untitled ? "" : "正在编译", 0, WS_VISIBLE, 0, 0, main_, pid_};
  progress_ = desk_->create_window(spec);
  control(progress_, "Static", untitled ? "请等待..." : "正在编译 " + doc_name(), -1);
  progress_bar_ = control(progress_, "msctls_progress32", "", 1002);
  tick_progress(0);
}

// Reschedules itself until the compile ends or the bar is gone. Steps 0 to 6 give 0, 16, 33, 50,
// 66, 83 and 100; step 7 gives 116 % 101 = 15, so an endless compile starts over instead of
// passing 100.
void CadProgram::tick_progress(int step) {
  if (!compiling_ || !desk_->is_window(progress_bar_)) return;
  desk_->control(progress_bar_)->progress = (step * 100 / 6) % 101;
  desk_->schedule_for(pid_, TICK, [this, step] { tick_progress(step + 1); });
}

void CadProgram::finish_compile(bool write_files, bool end_dialog) {
  // Cleared before anything else, so that a tick still on the clock stops at its first test and
  // does not reschedule.
  compiling_ = false;
  if (desk_->is_window(progress_)) desk_->destroy_window(progress_);
  progress_ = progress_bar_ = 0;
  if (write_files) {
    write_outputs();
    hold_pattern_alone();
  }
  if (end_dialog) {
    const bool visible = !scenario_.has(Switch::HiddenEndDialog);
    box("编译信息", "编译完成！用时 3 秒。", {{IDOK, "确定"}}, visible);
  }
}

void CadProgram::write_outputs() {
  const auto pattern = u8path(doc_native_);
  // The stem drops only the last extension and concat adds to what is left, so "a.b.pds" gives
  // "a.b.HCD"; replacing an extension at that point would lose the ".b".
  const auto base = pattern.parent_path() / pattern.stem();
  std::vector<fs::path> outputs;
  if (current_.as_cnt) {
    outputs = {fs::path(base).concat(".CNT"), fs::path(base).concat(".PAT")};
  } else {
    outputs = {fs::path(base).concat(".HCD")};
  }
  const std::string body = "HQ-COMPILED " + current_.machine + " " +
                           std::to_string(current_.width.value_or(0)) + "x" +
                           std::to_string(current_.needle.value_or(0)) + "\n";
  // The inner block closes the stream before the file is stamped. Data flushed at a later close
  // would put the real time back over the virtual one.
  for (const auto& out : outputs) {
    {
      std::ofstream f(out, std::ios::binary | std::ios::trunc);
      std::string data = body;
      data.resize(OUTPUT_SIZE, '\0');
      f << data;
    }
    stamp_file(path_u8(out), desk_->clock().wall_now());
  }
}

void CadProgram::show_error_box() {
  box("错误", "花型数据有误，编译失败，未生成 HCD 文件。", {{IDOK, "确定"}});
}

}  // namespace tramelo::platform::sim::cad
