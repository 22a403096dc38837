/*
 * Obtains a pattern's yarn ratio by making the CAD simulate the knitting and copying the tables
 * out of its ratio dialog. get_yarn_ratio checks the file, decides whether a compile is due,
 * reuses or restarts the CAD and then hands its main window to _yarn_simulate_and_read, which also
 * works alone on a CAD that already holds the pattern. Failures the code detects come back as text
 * in the outcome's error. Loading the program registers get_yarn_ratio as the reader behind
 * yarn_ratio_reader().
 */
#include "core/compile/yarn_ratio.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "core/cad/cad_process.h"
#include "core/cad/discovery.h"
#include "core/compile/log.h"
#include "core/compile/steps.h"
#include "core/patterns/folders.h"
#include "core/cad/window_toolkit.h"
#include "core/cad/window_util.h"
#include "platform/text.h"

namespace tramelo::core {

using namespace platform;
using detail::now;
using detail::plat;
using detail::sleep;
namespace fs = std::filesystem;

namespace {

// The same command id as compile_steps::CMD_COMPILE_OPTIONS; the two must change together.
constexpr UINT CMD_COMPILE_OPTIONS = 42809;
constexpr UINT CMD_SIMULATE = 43244;

YarnRatioOutcome failure(std::string text) {
  YarnRatioOutcome out;
  out.error = std::move(text);
  return out;
}

// Callers may pass an empty function, and calling one would throw.
void report(const StatusFn& on_status, const std::string& text) {
  if (on_status) on_status(text);
}

// Works byte by byte and joins what is left: "1,234" becomes "1234", "35.5%" becomes "35.5" with
// keep_dot, and a minus sign is lost. Bytes of UTF-8 characters outside ASCII never fall in the
// digit range, so units in Chinese drop out cleanly.
std::string only(const std::string& text, bool keep_dot) {
  std::string out;
  for (char c : text)
    if ((c >= '0' && c <= '9') || (keep_dot && c == '.')) out += c;
  return out;
}

// Digits and dots as a number; text such as "1.2.3" gives its longest valid
// start rather than failing the whole reading.
double cleaned_number(const std::string& cell) {
  const std::string s = only(cell, true);
  if (s.empty()) return 0.0;
  return std::strtod(s.c_str(), nullptr);
}

// Text without digits gives 0, and so does a number too large for int, where from_chars reports an
// error.
int cleaned_digits(const std::string& cell) {
  const std::string s = only(cell, false);
  int value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  (void)ptr;
  return ec == std::errc() ? value : 0;
}

// First visible descendant button matching `pred`.
template <typename Pred>
Hwnd visible_button(Hwnd parent, Pred&& pred) {
  for (const auto& c : _yarn_enum_children(parent))
    if (c.visible && detail::contains(c.class_name, "Button") && pred(c)) return c.hwnd;
  return 0;
}

// Unlike visible_button, this also finds a hidden button.
Hwnd descendant_button_with_id(Hwnd parent, int id) {
  for (const auto& c : _yarn_enum_children(parent))
    if (c.id == id && detail::contains(c.class_name, "Button")) return c.hwnd;
  return 0;
}

// Asks twice by cancel before resorting to WM_CLOSE, waiting at most about 3.5 s in all. The
// button is looked up anew for each press, with a plain cancel command to the dialog when there is
// none.
void close_ratio_dialog(Hwnd dialog) {
  const auto press = [&] {
    if (const Hwnd cancel = descendant_button_with_id(dialog, IDCANCEL))
      _yarn_command_button(cancel);
    else
      plat().post_message(dialog, WM_COMMAND, IDCANCEL, 0);
  };
  press();
  if (_yarn_wait_window_gone(dialog, 1.5, true)) return;
  press();
  if (_yarn_wait_window_gone(dialog, 1.0, true)) return;
  if (plat().is_window(dialog)) {
    plat().post_message(dialog, WM_CLOSE, 0, 0);
    _yarn_wait_window_gone(dialog, 1.0, true);
  }
}

// Also called with 0 when the ratio dialog appeared without a simulation window being seen; the
// first check then returns.
void close_simulation_window(Hwnd sim) {
  if (!plat().is_window(sim) || !plat().is_window_visible(sim)) return;
  // Ids 2 and 8 are the standard cancel and close ids. A button without text is accepted, but one
  // labelled with something else is not, as it might do another thing.
  const Hwnd close = visible_button(sim, [](const ControlEntry& c) {
    return (c.id == 2 || c.id == 8) &&
           (c.text.empty() || detail::contains_any(c.text, {"关闭", "取消", "Close", "Cancel"}));
  });
  if (close)
    _yarn_command_button(close);
  else
    plat().post_message(sim, WM_CLOSE, 0, 0);
  if (_yarn_wait_window_gone(sim, 2.0, true)) return;
  plat().post_message(sim, WM_CLOSE, 0, 0);
  _yarn_wait_window_gone(sim, 1.0, true);
}

// The order of enumeration matters: _yarn_simulate_and_read takes the first list as the yarn table
// and the second as the time table.
std::vector<Hwnd> visible_list_views(Hwnd dialog) {
  std::vector<Hwnd> out;
  for (const auto& c : _yarn_enum_children(dialog))
    if (c.visible && detail::contains(c.class_name, "SysListView32")) out.push_back(c.hwnd);
  return out;
}

// Converted to system clock seconds so that compile_loaded can compare it with wall_now(); empty
// when the time cannot be read.
std::optional<double> mtime_epoch(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::file_clock::to_sys(t).time_since_epoch())
      .count();
}

// The pattern's ".HCD": a same-name file with that extension in any case
// when there is one, else the name the CAD will write.
fs::path hcd_path_of(const fs::path& pattern) {
  // Only the extension is compared without case. For "a.pds", "a.Hcd" is returned as found, while
  // "A.hcd" does not match and leaves the fallback "a.HCD". A folder that cannot be opened also
  // leads to the fallback.
  std::error_code ec;
  const std::string base = path_u8(pattern.stem());
  for (const auto& entry : fs::directory_iterator(pattern.parent_path(), ec)) {
    const fs::path name = entry.path().filename();
    if (path_u8(name.stem()) == base && ascii_lower(path_u8(name.extension())) == ".hcd")
      return entry.path();
  }
  return pattern.parent_path() / u8path(base + ".HCD");
}

bool contains_ci_unicode(const std::string& text, const std::string& part) {
  return ascii_lower(text).find(ascii_lower(part)) != std::string::npos;
}

// Starts the CAD with the pattern and waits for its document window,
// answering the restore prompt on the way. 0 when it never shows. Called
// only once no CAD process is left.
Hwnd start_cad_with(const std::string& exe, const std::string& pds_path) {
  // A start that fails is not noticed here but shows as the wait running out: 1 s plus 89 s make
  // the 90 s named in get_yarn_ratio's message.
  plat().create_process(exe, {pds_path}, SW_SHOWNORMAL);
  sleep(1.0);
  return wait_until(
      plat().clock(),
      [] {
        if (compile_steps::answer_startup_prompt()) sleep(1.0);
        return _yarn_find_hq_main();
      },
      89.0, 1.0);
}

// Compiles the loaded pattern with the sheet as it stands; true once a big
// enough, freshly written ".HCD" is there.
bool compile_loaded(Hwnd main, const fs::path& pattern) {
  plat().post_message(main, WM_COMMAND, CMD_COMPILE_OPTIONS, 0);
  const Hwnd sheet = wait_until(
      plat().clock(), [] { return _yarn_find_window("编译选项", true); }, 15.0, 0.2);
  // A missing sheet or OK button does not end the attempt here; the check of the file below
  // decides.
  if (sheet)
    if (const Hwnd ok = descendant_button_with_id(sheet, IDOK)) _yarn_command_button(ok);
  const bool done = wait_until(
      plat().clock(),
      [&] {
        // Looked up again on each look, because the file may appear, or appear under another
        // spelling, only during the wait.
        const fs::path hcd = hcd_path_of(pattern);
        std::error_code ec;
        const auto size = fs::file_size(hcd, ec);
        if (ec || size <= 100000) return false;
        const auto t = mtime_epoch(hcd);
        // Freshness is measured against the wall clock, since file times are wall times: a file
        // written at 1000 passes at 1015 (15 s old) and not at 1025.
        return t && plat().clock().wall_now() - *t < 20.0;
      },
      180.0, 1.0);
  // Closes end dialogs until none showed for three looks in a row.
  int quiet = 0;
  // Runs after a timeout as well and does not alter the result. A new box restarts the count:
  // looks of box, none, none, box, none, none, none give 0, 1, 2, 0, 1, 2, 3 and end the wait,
  // which is capped at 6 s.
  wait_until(
      plat().clock(),
      [&] {
        bool any = false;
        for (const auto& w : _yarn_enum_windows())
          if (w.visible && detail::contains(w.title, "编译信息")) {
            plat().post_message(w.hwnd, WM_CLOSE, 0, 0);
            any = true;
          }
        quiet = any ? 0 : quiet + 1;
        return quiet >= 3;
      },
      6.0, 0.2);
  return done;
}

// Waits for the simulation window and presses its "纱线配比" button, up to
// `timeout` seconds for the ratio dialog. (simulation window, ratio dialog),
// either 0 when it never showed.
std::pair<Hwnd, Hwnd> open_ratio_from_simulation(int timeout) {
  Hwnd sim = 0;
  double sim_seen = 0;
  bool pressed = false;
  const Hwnd ratio = wait_until(
      plat().clock(),
      [&] {
        // The ratio dialog wins as soon as it is visible, whether or not the button was pressed.
        // The first simulation window seen is kept, and its time of sight starts both delays
        // below.
        for (const auto& w : _yarn_enum_windows()) {
          if (!w.visible) continue;
          if (w.title == "纱线配比") return w.hwnd;
          if (sim == 0 && detail::contains(w.title, "模拟编织")) {
            sim = w.hwnd;
            sim_seen = now();
          }
        }
        // The button is pressed at most once. An enabled one is pressed from 0.4 s after the
        // window was seen, a disabled one only from 8 s on.
        if (sim && !pressed && now() - sim_seen >= 0.4) {
          const Hwnd button = visible_button(
              sim, [](const ControlEntry& c) { return detail::contains(c.text, "纱线配比"); });
          // The button turns enabled when the simulation has finished; a CAD
          // that never enables it still opens the dialog when pressed.
          if (button && (plat().is_window_enabled(button) || now() - sim_seen >= 8.0)) {
            _yarn_command_button(button);
            pressed = true;
          }
        }
        return Hwnd{0};
      },
      timeout, 0.15);
  return {sim, ratio};
}

// The ratio dialog's list views once the first one's row count has stood
// still for 0.3 s (the CAD fills it row by row), at most 60 s.
std::vector<Hwnd> settled_list_views(Hwnd ratio) {
  std::vector<Hwnd> lists;
  // Starts at -1 so that the first look always counts as a change, even with no rows.
  long long last_count = -1;
  double stable_since = now();
  wait_until(
      plat().clock(),
      [&] {
        lists = visible_list_views(ratio);
        const long long count =
            lists.empty() ? 0 : plat().send_message(lists.front(), LVM_GETITEMCOUNT, 0, 0);
        if (count != last_count) {
          last_count = count;
          stable_since = now();
          return false;
        }
        // An empty list never counts as settled. If 9 rows are first seen at time t, looks at
        // about t+0.12 and t+0.24 are too early and the one at t+0.36 accepts. When the 60 s run
        // out, the lists of the last look are returned, possibly none, and the caller must cope
        // with that.
        return count > 0 && now() - stable_since >= 0.3;
      },
      60.0, 0.12);
  return lists;
}

}  // namespace

std::string with_thousands(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  // A comma goes in where the digits still to come are a multiple of three: for 1234567 that is
  // before index 1 (6 left) and index 4 (3 left), giving "1,234,567". The sign is added last and
  // so never counts as a digit.
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

// Blank rows are dropped, so the result can be shorter than the table. Short rows fill only the
// fields they have, and text without digits reads as 0. Coils are cut to a whole number: "1,234"
// gives 1234 and "12.7" gives 12.
std::vector<YarnItem> parse_yarn_table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<YarnItem> items;
  for (const auto& row : rows) {
    bool empty = true;
    for (const auto& cell : row)
      if (!trim(cell).empty()) empty = false;
    if (empty) continue;
    YarnItem item;
    if (row.size() > 0) item.nozzle = cleaned_digits(row[0]);
    if (row.size() > 1) item.percent = cleaned_number(row[1]);
    if (row.size() > 2) item.coils = static_cast<long long>(cleaned_number(row[2]));
    items.push_back(item);
  }
  return items;
}

YarnRatioOutcome _yarn_simulate_and_read(Hwnd main_window, const StatusFn& on_status,
                                         int timeout) {
  if (timeout <= 0) timeout = 180;
  // A handle that is 0 or no longer a window is replaced by the CAD's current main window.
  if (main_window == 0 || !plat().is_window(main_window)) main_window = _yarn_find_hq_main();
  if (main_window == 0) return failure("未找到恒强主窗口（无法启动模拟）");

  // Must come before the simulate command: open_ratio_from_simulation accepts any visible ratio
  // dialog, so an old one would be read as the new result.
  _yarn_close_dialogs({"纱线配比"}, true, 1.0);
  _yarn_close_dialogs({"模拟编织"}, false, 1.0);

  report(on_status, "模拟计算中…");
  plat().post_message(main_window, WM_COMMAND, CMD_SIMULATE, 0);
  const auto [sim, ratio] = open_ratio_from_simulation(timeout);
  if (ratio == 0)
    return failure(std::to_string(timeout) + " 秒内未打开\"纱线配比\"对话框（模拟失败？）");

  report(on_status, "读取配比数据…");
  const std::vector<Hwnd> lists = settled_list_views(ratio);
  std::vector<std::vector<std::vector<std::string>>> tables;
  for (Hwnd list : lists) tables.push_back(_yarn_read_listview(list));
  if (tables.empty()) return failure("纱线配比对话框中未找到数据表（读取失败）");

  // The dialogs may go only now that the tables are copied, because the list views are destroyed
  // with the ratio dialog.
  close_ratio_dialog(ratio);
  close_simulation_window(sim);
  _yarn_close_dialogs({"编译选项", "Compile"}, false, 1.0);

  YarnRatio result;
  result.items = parse_yarn_table(tables.front());
  if (result.items.empty()) return failure("纱线配比表为空（读取失败）");
  for (const auto& item : result.items) result.total_coils += item.coils;
  if (tables.size() > 1) result.time_table = tables[1];
  report(on_status, "纱线配比提取成功：" + std::to_string(result.items.size()) + " 个沙嘴，共 " +
                        with_thousands(result.total_coils) + " 线圈");
  YarnRatioOutcome out;
  out.ratio = std::move(result);
  return out;
}

// never_compile takes precedence over always_compile: existing compile outputs are then required
// and no compile is considered. A relative path is made absolute before the CAD gets it.
YarnRatioOutcome get_yarn_ratio(const std::string& pds_path, const StatusFn& on_status,
                                bool always_compile, int timeout, bool never_compile) {
  std::error_code ec;
  const fs::path native = fs::absolute(plat().native_path(pds_path), ec);
  std::string path = pds_path;
  if (!ec && plat().native_path(pds_path).is_relative()) path = path_u8(native);
  if (ec || !fs::is_regular_file(native, ec)) return failure("PDS 文件不存在: " + path);
  if (never_compile && !check_pds_compiled(path_u8(native)))
    return failure("未编译：缺少 HCD 或 CNT+PAT 编译产物，无法生成纱线配比");

  bool compile_needed = false;
  if (!never_compile) {
    if (always_compile) {
      compile_needed = true;
    } else {
      const auto hcd_time = mtime_epoch(hcd_path_of(native));
      const auto pds_time = mtime_epoch(native);
      // Due when there is no ".HCD" or it is older than the pattern. Times of 100 against 200 ask
      // for a compile, equal times do not, and an unreadable pattern time alone does not either.
      compile_needed = !hcd_time || (pds_time && *hcd_time < *pds_time);
    }
  }

  const std::string file_name = path_u8(native.filename());
  Hwnd main = _yarn_find_hq_main();
  const bool reuse =
      main && contains_ci_unicode(detail::window_text(main, 512), file_name);
  if (reuse) {
    // The user's CAD already shows this pattern: use it as it is.
    report(on_status, "恒强已加载目标文件，直接使用");
  } else {
    report(on_status, "启动恒强…");
    // Looked up before the kill, so a missing executable leaves a running CAD untouched.
    const std::string exe = get_hq_exe_path();
    if (exe.empty()) return failure("未找到恒强制版软件，无法读取纱线配比");
    // A killed CAD that has not exited would take the pattern over and die.
    if (!kill_cad()) return failure("恒强进程被结束后仍未退出，无法重新启动恒强");
    main = start_cad_with(exe, path);
    if (main == 0) return failure("恒强启动失败（90 秒内未加载 PDS 文档）");
  }
  plat().show_window(main, SW_RESTORE);
  sleep(1.0);

  // A reused CAD is not compiled, even when always_compile is set.
  if (!reuse && compile_needed) {
    report(on_status, "编译中…");
    if (!compile_loaded(main, native)) return failure("编译超时：180 秒内未生成 HCD 文件");
    report(on_status, "编译完成");
    // The window is looked up afresh after the compile, so a CAD that closed meanwhile is reported
    // here and not by the simulation.
    main = _yarn_find_hq_main();
    if (main == 0) return failure("编译后丢失恒强主窗口");
  }
  return _yarn_simulate_and_read(main, on_status, timeout);
}

// Also runs while the program's static objects are being set up, through reader_installed below,
// so yarn_ratio_reader() must be usable before main starts. Calling it again simply sets the same
// reader.
void install_yarn_ratio_reader() {
  yarn_ratio_reader() = [](const std::string& pds_path, const StatusFn& on_status,
                           bool always_compile, int timeout, bool never_compile) {
    return get_yarn_ratio(pds_path, on_status, always_compile, timeout, never_compile);
  };
}

namespace {
// Whoever links the yarn ratio reading gets it as the workbook's reader.
[[maybe_unused]] const bool reader_installed = (install_yarn_ratio_reader(), true);
}  // namespace

}  // namespace tramelo::core
