// Command 43244: the "模拟编织" window, its "纱线配比" button and the
// "纱线配比" dialog whose two list views come from the pattern.
#include <cstdio>

#include "platform/sim/cad/cad_program.h"
#include "platform/text.h"

namespace tramelo::platform::sim::cad {

namespace {
constexpr double SIMULATION_SECONDS = 2.0;
constexpr double DIALOG_DELAY = 0.3;
constexpr double GROW_EVERY = 0.2;
// One row shows at once and one more every 0.2 s, so all 25 are there after 24 * 0.2 = 4.8 s.
constexpr int GROWING_CARRIERS = 25;

std::string thousands(long long n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is left: for "1234567" before index 1
    // and index 4, giving "1,234,567". Testing i keeps "123456" from starting with a comma.
    // Expects no minus sign, which would be counted as a digit.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Unsigned arithmetic wraps by definition, so the result depends on x alone, and a pattern shows
// the same figures each time it is simulated.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  return x;
}

// Turns 3725 into "01:02:05". Hours are not wrapped into days and simply grow wider from 100 on.
std::string clock_text(long long seconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buf;
}
}  // namespace

void CadProgram::open_simulation() {
  if (desk_->is_window(simulation_)) {
    desk_->show(simulation_, SW_SHOW);
    return;
  }
  WindowSpec spec{"#32770", "模拟编织 - [" + doc_name() + "]", 0, WS_VISIBLE, 0, 0, main_, pid_};
  simulation_ = desk_->create_window(spec);
  const Hwnd sim = simulation_;
  desk_->set_window_proc(sim, [this](Hwnd, UINT msg, WParam w, LParam) {
    return simulation_proc(msg, w);
  });
  const Hwnd status = control(sim, "Static", "模拟计算中…", 1200);
  ratio_button_ = control(sim, "Button", "纱线配比", ID_RATIO_BUTTON, WS_VISIBLE | WS_DISABLED);
  control(sim, "Button", "关闭", IDCANCEL);
  // The calculation then never finishes: the status text stays and the button remains disabled.
  if (scenario_.has(Switch::SimButtonDisabled)) return;
  const Hwnd button = ratio_button_;
  // The event holds the handles of this window, because the members may belong to a later
  // simulation window by the time it fires.
  desk_->schedule_for(pid_, SIMULATION_SECONDS, [this, status, button] {
    desk_->set_text_u8(status, "模拟完成");
    desk_->enable(button, true);
  });
}

std::optional<LResult> CadProgram::simulation_proc(UINT msg, WParam wparam) {
  // Other messages get id 0, so their wparam is not mistaken for a button.
  const int id = msg == WM_COMMAND ? static_cast<int>(loword(wparam)) : 0;
  if (msg == WM_CLOSE || id == IDCANCEL || id == 8) {
    desk_->destroy_window(simulation_);
    simulation_ = 0;
    return 0;
  }
  // A posted command reaches the window whether the button is enabled or not.
  if (id == ID_RATIO_BUTTON && !desk_->is_window(ratio_dialog_))
    desk_->schedule_for(pid_, DIALOG_DELAY, [this] { open_ratio_dialog(); });
  return msg == WM_COMMAND ? std::optional<LResult>(0) : std::nullopt;
}

void CadProgram::open_ratio_dialog() {
  // Two commands within the 0.3 s delay schedule two events; the second finds the dialog open and
  // stops. The simulation may also have been closed meanwhile.
  if (!desk_->is_window(simulation_) || desk_->is_window(ratio_dialog_)) return;
  std::vector<int> carriers = facts_.carriers;
  if (scenario_.has(Switch::GrowingTable)) {
    carriers.clear();
    for (int i = 1; i <= GROWING_CARRIERS; ++i) carriers.push_back(i);
  } else if (carriers.empty()) {
    carriers = {1, 2, 3};
  }
  // Each carrier gets 2000 to 41999 coils, derived from the pattern's digest and the row index.
  // There is at least one carrier by now, so total is at least 2000 and the division below is
  // sound.
  std::vector<long long> coils;
  long long total = 0;
  for (std::size_t i = 0; i < carriers.size(); ++i) {
    coils.push_back(2000 + static_cast<long long>(mix(facts_.digest + i) % 40000));
    total += coils.back();
  }
  ratio_rows_.clear();
  for (std::size_t i = 0; i < carriers.size(); ++i) {
    char pct[32];
    // Shares of the total: 3000 of 10000 coils show as "30.00%". Each row is rounded by itself, so
    // the column need not add up to exactly 100.
    std::snprintf(pct, sizeof pct, "%.2f%%", 100.0 * static_cast<double>(coils[i]) /
                                                 static_cast<double>(total));
    ratio_rows_.push_back({to_u16(std::to_string(carriers[i]) + "号"), to_u16(pct),
                           to_u16(thousands(coils[i]))});
  }
  std::vector<std::vector<std::u16string>> times;
  if (!facts_.times.empty()) {
    for (const auto& [speed, text] : facts_.times) times.push_back({to_u16(speed), to_u16(text)});
  } else {
    // Used when the pattern brings no times of its own. A total of 60000 gives a base of 1500 s,
    // hence 00:25:00, 00:37:30 and 00:50:00.
    const long long base = total / 40;
    times = {{u"高速", to_u16(clock_text(base))},
             {u"中速", to_u16(clock_text(base * 3 / 2))},
             {u"低速", to_u16(clock_text(base * 2))}};
  }

  WindowSpec spec{"#32770", "纱线配比", 0, WS_VISIBLE, 0, 0, simulation_, pid_};
  ratio_dialog_ = desk_->create_window(spec);
  control(ratio_dialog_, "Static", "纱嘴用纱比例", -1);
  ratio_table_ = control(ratio_dialog_, "SysListView32", "", ID_RATIO_TABLE);
  // The column count belongs to the list view's header, a control of its own whose handle is
  // fetched by message; the rows are set on the list view itself.
  desk_->control(static_cast<Hwnd>(desk_->send(ratio_table_, LVM_GETHEADER, 0, 0)))->columns = 3;
  const Hwnd time_table = control(ratio_dialog_, "SysListView32", "", ID_TIME_TABLE);
  desk_->control(static_cast<Hwnd>(desk_->send(time_table, LVM_GETHEADER, 0, 0)))->columns = 2;
  desk_->control(time_table)->rows = times;
  control(ratio_dialog_, "Button", "确定", IDOK, WS_VISIBLE | BS_DEFPUSHBUTTON);
  control(ratio_dialog_, "Button", "取消", IDCANCEL);
  if (scenario_.has(Switch::GrowingTable)) {
    grow_ratio_table(1);
  } else {
    desk_->control(ratio_table_)->rows = ratio_rows_;
  }
}

// Shows the first `shown` rows of ratio_rows_ and calls itself with one more until all are there.
// `shown` must not exceed the row count; the start at 1 relies on there being at least one row.
// Closing the dialog ends the chain at the first test.
void CadProgram::grow_ratio_table(std::size_t shown) {
  if (!desk_->is_window(ratio_table_)) return;
  auto& rows = desk_->control(ratio_table_)->rows;
  rows.assign(ratio_rows_.begin(), ratio_rows_.begin() + static_cast<long>(shown));
  if (shown < ratio_rows_.size())
    desk_->schedule_for(pid_, GROW_EVERY, [this, shown] { grow_ratio_table(shown + 1); });
}

}  // namespace tramelo::platform::sim::cad
