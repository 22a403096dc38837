// The "编译选项" sheet: machine list filled late, width and pitch edits, the
// "编译为CNT" box on a visible and on a hidden page, the scheme list and the
// "导入" file dialog.
#include <algorithm>
#include <charconv>
#include <filesystem>

#include "platform/sim/cad/cad_program.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"

namespace tramelo::platform::sim::cad {

namespace fs = std::filesystem;

namespace {
constexpr double MACHINE_LIST_DELAY = 1.0;
constexpr double LATE_CONTROLS_DELAY = 0.5;
constexpr double FILE_DIALOG_DELAY = 0.3;
constexpr std::uint32_t CBS_DROPDOWNLIST = 0x0003;

// Accepts only text that is one whole int once trimmed: " 14 " gives 14, while "", "14.5", "14a"
// and a number too large for int give nullopt. A minus sign is accepted, and no range is checked.
std::optional<int> number(const std::u16string& text) {
  const auto s = trim(to_u8(text));
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool ends_with_cop(const std::string& name) {
  // The size test refuses a bare ".cop" and keeps substr within the string; case does not matter,
  // so "A.COP" passes.
  return name.size() > 4 && ascii_lower(name.substr(name.size() - 4)) == ".cop";
}
}  // namespace

void CadProgram::open_sheet() {
  if (desk_->is_window(sheet_)) {
    // A sheet that was only hidden comes back as it was.
    desk_->show(sheet_, SW_SHOW);
    return;
  }
  WindowSpec spec{"#32770", "编译选项", 0, WS_VISIBLE, 0, 0, main_, pid_};
  sheet_ = desk_->create_window(spec, [this](Hwnd, UINT msg, WParam w, LParam l) {
    return sheet_proc(msg, w, l);
  });
  if (scenario_.has(Switch::LateControls)) {
    // Under Wine the sheet's window shows before its pages are built.
    const Hwnd sheet = sheet_;
    // The sheet can be closed within the half second. Testing the captured handle rather than
    // sheet_ keeps this event from building controls on a sheet opened since, which has an event
    // of its own.
    desk_->schedule_for(pid_, LATE_CONTROLS_DELAY, [this, sheet] {
      if (desk_->is_window(sheet)) build_sheet_controls();
    });
    return;
  }
  build_sheet_controls();
}

// Fills the current sheet_. Edits, lists and the import button are children of the page, while OK,
// cancel and apply belong to the sheet itself. That is why the scheme label 3311 is looked up
// elsewhere through the parent of scheme_list_ and not through sheet_.
void CadProgram::build_sheet_controls() {
  control(sheet_, "SysTabControl32", "", 12320);
  const Hwnd page = control(sheet_, "#32770", "常规", 0);
  control(page, "Static", "机型", -1);
  combo_ = control(page, "ComboBox", "", ID_MACHINE_COMBO, WS_VISIBLE | CBS_DROPDOWNLIST);
  control(page, "Static", "针板宽度", -1);
  width_edit_ = control(page, "Edit", facts_.width ? std::to_string(*facts_.width) : "",
                        ID_WIDTH_EDIT);
  control(page, "Static", "针距(针/寸)", -1);
  pitch_edit_ = control(page, "Edit", facts_.gauge ? std::to_string(*facts_.gauge) : "",
                        ID_PITCH_EDIT);
  cnt_check_ = control(page, "Button", "编译为CNT", ID_CNT_CHECK, WS_VISIBLE | BS_AUTOCHECKBOX);
  control(page, "Static", "编译方案", -1);
  scheme_list_ = control(page, "ListBox", "", ID_SCHEME_LIST);
  control(page, "Button", "导入", ID_IMPORT);
  control(page, "Static", scheme_.empty() ? "当前方案: 无" : "当前方案: " + scheme_, 3311);
  // The advanced page is hidden until its tab is chosen; it repeats the box.
  const Hwnd advanced = control(sheet_, "#32770", "高级", 0, 0);
  cnt_hidden_ = control(advanced, "Button", "编译为CNT", ID_CNT_CHECK_HIDDEN,
                        WS_VISIBLE | BS_AUTOCHECKBOX);
  control(advanced, "Button", "输出编译日志", 3132, WS_VISIBLE | BS_AUTOCHECKBOX);
  const std::uint32_t ok_style =
      WS_VISIBLE | BS_DEFPUSHBUTTON | (scenario_.has(Switch::OkDisabled) ? WS_DISABLED : 0u);
  ok_button_ = control(sheet_, "Button", "确定", IDOK, ok_style);
  control(sheet_, "Button", "取消", IDCANCEL);
  control(sheet_, "Button", "应用(&A)", 12321, WS_VISIBLE | WS_DISABLED);

  // Both boxes start from the choice remembered in the world at the last OK, but they are separate
  // controls afterwards: ticking one does not change the other.
  const int cnt = world_.compile_as_cnt() ? 1 : 0;
  desk_->control(cnt_check_)->check = cnt;
  desk_->control(cnt_hidden_)->check = cnt;

  std::vector<std::string> schemes;
  std::error_code ec;
  // With the error code a missing folder yields an empty range instead of an exception, and the
  // scheme list just stays empty.
  for (const auto& e : fs::directory_iterator(u8path(cfg_dir()), ec)) {
    const auto name = path_u8(e.path().filename());
    if (e.is_regular_file(ec) && ends_with_cop(name)) schemes.push_back(name);
  }
  // Directory order is unspecified; sorting gives the list the same order on every run.
  std::sort(schemes.begin(), schemes.end());
  for (const auto& s : schemes) desk_->control(scheme_list_)->items.push_back(to_u16(s));

  // Until this event the machine list has no items. An OK pressed in that second takes the machine
  // from the pattern instead.
  desk_->schedule_for(pid_, MACHINE_LIST_DELAY, [this] { fill_machine_list(); });
}

void CadProgram::fill_machine_list() {
  // The sheet may have been closed during the delay, and its combo box with it.
  if (!desk_->is_window(combo_)) return;
  auto* state = desk_->control(combo_);
  state->items.clear();
  for (const auto& id : machine_type_ids()) state->items.push_back(to_u16(id));
  // Nothing is selected unless the pattern names a type that is in the list; the selection is that
  // type's index, 0 for the first. For an unknown type press_ok still falls back to the pattern's
  // own.
  state->cur_sel = -1;
  if (facts_.type) {
    const auto& ids = machine_type_ids();
    const auto it = std::find(ids.begin(), ids.end(), *facts_.type);
    if (it != ids.end()) {
      state->cur_sel = static_cast<int>(it - ids.begin());
      desk_->set_text_u8(combo_, *it);
    }
  }
}

// Handles the sheet's commands. Closing and cancel share close_sheet, and every WM_COMMAND is
// answered with 0, known or not.
std::optional<LResult> CadProgram::sheet_proc(UINT msg, WParam wparam, LParam) {
  if (msg == WM_CLOSE) {
    close_sheet();
    return 0;
  }
  if (msg != WM_COMMAND) return std::nullopt;
  const int id = static_cast<int>(loword(wparam));
  const auto code = hiword(wparam);
  if (id == IDOK) {
    // A command can be sent straight to the sheet without a click, so a disabled OK has to be
    // refused here too.
    if (!desk_->is_enabled(ok_button_)) return 0;
    press_ok();
  } else if (id == IDCANCEL) {
    close_sheet();
  } else if (id == ID_IMPORT && code == BN_CLICKED) {
    desk_->schedule_for(pid_, FILE_DIALOG_DELAY, [this] { open_file_dialog(); });
  } else if (id == ID_SCHEME_LIST && code == LBN_DBLCLK) {
    const auto* list = desk_->control(scheme_list_);
    // The selection is -1 when nothing is chosen, so both bounds are checked before it is used as
    // an index.
    if (list && list->cur_sel >= 0 && list->cur_sel < static_cast<int>(list->items.size())) {
      scheme_ = to_u8(list->items[list->cur_sel]);
      if (Hwnd label = desk_->dlg_item(desk_->parent(scheme_list_), 3311))
        desk_->set_text_u8(label, "当前方案: " + scheme_);
    }
  }
  return 0;
}

// In the hiding case sheet_ stays valid, and open_sheet later shows the same window with its edits
// untouched. Otherwise the window goes, but scheme_ survives and labels the next sheet.
void CadProgram::close_sheet() {
  if (!desk_->is_window(sheet_)) return;
  if (scenario_.has(Switch::SheetOnlyHides)) {
    desk_->show(sheet_, SW_HIDE);
    return;
  }
  desk_->destroy_window(sheet_);
  sheet_ = 0;
}

// Collects the settings while the controls still exist, then closes the sheet and starts the
// compile, in that order: close_sheet may destroy the edits read here.
void CadProgram::press_ok() {
  CompileRecord rec;
  rec.file = doc_native_;
  rec.scheme = scheme_;
  rec.at = desk_->clock().now();
  const auto* combo = desk_->control(combo_);
  if (combo && combo->cur_sel >= 0 && combo->cur_sel < static_cast<int>(combo->items.size()))
    rec.machine = to_u8(combo->items[combo->cur_sel]);
  else if (facts_.type)
    rec.machine = *facts_.type;
  rec.width = number(desk_->text(width_edit_));
  rec.needle = number(desk_->text(pitch_edit_));
  // The CAD honours the box on the page the user sees.
  rec.as_cnt = desk_->control(cnt_check_) && desk_->control(cnt_check_)->check == 1;
  world_.set_compile_as_cnt(rec.as_cnt);
  // Kept before the scenario branches, so a later save writes these settings even if the compile
  // hangs, fails or never starts. They are copied without an outcome.
  pending_ = rec;
  if (scenario_.has(Switch::Hung)) {
    // The window thread stops taking messages: nothing more happens.
    desk_->set_hung(pid_, true);
    rec.outcome = "hung";
    world_.note_compile(rec);
    return;
  }
  // The sheet goes away and the OK is noted, but begin_compile is not reached: no progress window,
  // no files.
  if (scenario_.has(Switch::SheetOnlyHides)) {
    desk_->show(sheet_, SW_HIDE);
    rec.outcome = "hidden";
    world_.note_compile(rec);
    return;
  }
  close_sheet();
  begin_compile(rec);
}

void CadProgram::open_file_dialog() {
  // By the time the event runs the sheet may be closed, or an earlier click may already have
  // opened the dialog; there is one at a time.
  if (!desk_->is_window(sheet_) || desk_->is_window(file_dialog_)) return;
  WindowSpec spec{"#32770", "打开", 0, WS_VISIBLE, 0, 0, sheet_, pid_};
  file_dialog_ = desk_->create_window(spec);
  const Hwnd dlg = file_dialog_;
  desk_->set_window_proc(dlg, [this, dlg](Hwnd, UINT msg, WParam w, LParam) {
    return file_dialog_proc(dlg, msg, w);
  });
  control(dlg, "Static", "文件名(&N):", 1090);
  control(dlg, "Edit", "", ID_FILE_NAME_EDIT);
  control(dlg, "ComboBox", "编译方案(*.cop)", 1136);
  control(dlg, "Button", "打开(&O)", IDOK, WS_VISIBLE | BS_DEFPUSHBUTTON);
  control(dlg, "Button", "取消", IDCANCEL);
}

std::optional<LResult> CadProgram::file_dialog_proc(Hwnd dlg, UINT msg, WParam wparam) {
  if (msg == WM_CLOSE || (msg == WM_COMMAND && loword(wparam) == IDCANCEL)) {
    // file_dialog_ keeps the dead handle, which is why open_file_dialog asks is_window instead of
    // comparing with 0.
    desk_->destroy_window(dlg);
    return 0;
  }
  if (msg != WM_COMMAND || loword(wparam) != IDOK) return std::nullopt;
  // The dialog takes a full path with backslashes; one it cannot find keeps
  // it open, as the system's dialog does.
  const auto typed = trim(to_u8(desk_->text(desk_->dlg_item(dlg, ID_FILE_NAME_EDIT))));
  std::error_code ec;
  const auto native = world_.platform().native_path(typed);
  // Returning 0 without destroying the window is what keeps the dialog open. A path with a forward
  // slash is refused even if the file exists, and the error code makes a missing file a plain
  // false.
  if (typed.find('/') != std::string::npos || !ends_with_cop(typed) ||
      !fs::is_regular_file(native, ec))
    return 0;
  // Only the file name is kept as the scheme, without its folder, in the same form as the names in
  // the scheme list.
  scheme_ = path_u8(native.filename());
  // The sheet can be closed while the dialog is open. The scheme is then still set, and the label
  // is written when the next sheet is built.
  if (Hwnd label = desk_->is_window(sheet_) ? desk_->dlg_item(desk_->parent(scheme_list_), 3311) : 0)
    desk_->set_text_u8(label, "当前方案: " + scheme_);
  desk_->destroy_window(dlg);
  return 0;
}

}  // namespace tramelo::platform::sim::cad
