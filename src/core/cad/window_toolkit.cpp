// Listing and finding the CAD's windows and controls.
#include "core/cad/window_toolkit.h"

#include <algorithm>

#include "core/cad/window_log.h"
#include "core/cad/window_util.h"

namespace tramelo::core {

using namespace platform;
using detail::plat;

// Takes a new process snapshot on each call and caches nothing, so a CAD that has started or ended
// since is noticed. An empty list can mean a failed snapshot as well as no running CAD.
std::vector<Pid> hq_process_ids() {
  std::vector<Pid> out;
  const auto snapshot = plat().snapshot_processes();
  if (!snapshot) return out;
  for (const auto& p : *snapshot)
    if (ascii_lower(p.exe_name) == u"hxpds.exe") out.push_back(p.pid);
  return out;
}

namespace detail {
// Keeps the caller's order and any duplicates.
std::vector<Pid> live_cad_pids(const std::vector<Pid>& pids) {
  const auto cad = hq_process_ids();
  std::vector<Pid> out;
  for (Pid p : pids)
    if (std::find(cad.begin(), cad.end(), p) != cad.end()) out.push_back(p);
  return out;
}
}  // namespace detail

namespace {

// A process ID of 0 means the owner could not be read, for instance because the window has just
// vanished; it is rejected before the list is searched.
bool owned_by(Hwnd h, const std::vector<Pid>& pids) {
  const Pid pid = plat().get_window_thread_process_id(h).second;
  return pid != 0 && std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// Top-level windows of the given processes, in z-order.
std::vector<Hwnd> windows_of(const std::vector<Pid>& pids) {
  std::vector<Hwnd> out;
  if (pids.empty()) return out;
  for (Hwnd h : plat().enum_windows())
    if (owned_by(h, pids)) out.push_back(h);
  return out;
}

// These are separate queries, so a window that closes midway can give an entry with an empty title
// or class.
WindowEntry entry_of(Hwnd h) {
  return {h, detail::window_text(h, 256), detail::class_name(h), plat().is_window_visible(h)};
}

std::vector<WindowEntry> entries_of(const std::vector<Pid>& pids) {
  std::vector<WindowEntry> out;
  for (Hwnd h : windows_of(pids)) out.push_back(entry_of(h));
  return out;
}

// Tests the windows from the top of the z-order down, so the topmost match wins. The whole list is
// read before the first test, which makes each search cost a process snapshot and a full window
// listing.
template <typename Pred>
Hwnd first_window(Pred&& pred) {
  for (const auto& w : _yarn_enum_windows())
    if (pred(w)) return w.hwnd;
  return 0;
}

bool is_child_style(Hwnd h) {
  return (static_cast<std::uint64_t>(plat().get_window_long(h, GWL_STYLE)) & WS_CHILD) != 0;
}

}  // namespace

std::vector<WindowEntry> _yarn_enum_windows() { return entries_of(hq_process_ids()); }

// The check for 0 matters: Windows takes a null parent to mean the desktop, and the result would
// then hold other programs' windows.
std::vector<ControlEntry> _yarn_enum_children(Hwnd parent) {
  std::vector<ControlEntry> out;
  if (parent == 0) return out;
  for (Hwnd h : plat().enum_child_windows(parent))
    out.push_back({h, detail::window_text(h, 512), detail::class_name(h),
                   plat().is_window_visible(h), plat().get_dlg_ctrl_id(h)});
  return out;
}

// "HqPDS - [a]" matches, while a main window with no document, titled just "HqPDS", does not.
// Hidden windows count too.
Hwnd _yarn_find_hq_main() {
  return first_window([](const WindowEntry& w) {
    return detail::contains(w.title, "HqPDS") && detail::contains(w.title, "[");
  });
}

// Unlike _yarn_find_hq_main(), this needs no "[" in the title, so a CAD with no document loaded is
// found as well.
std::vector<Hwnd> _find_hq_main_windows(const std::vector<Pid>& pids) {
  std::vector<Hwnd> out;
  for (const auto& w : entries_of(detail::live_cad_pids(pids)))
    if (!is_child_style(w.hwnd) && detail::starts_with(w.title, "HqPDS")) out.push_back(w.hwnd);
  return out;
}

// A main window titled "HqPDS - [Compile]" is not taken for the sheet, because title_has_any()
// ignores words in its file name.
Hwnd _yarn_find_hq_compile_dialog(bool include_hidden) {
  return first_window([&](const WindowEntry& w) {
    return (include_hidden || w.visible) && detail::title_has_any(w.title, {"编译选项", "Compile"});
  });
}

Hwnd _yarn_find_window(const std::string& keyword, bool visible_only) {
  return first_window([&](const WindowEntry& w) {
    return (!visible_only || w.visible) && detail::title_has(w.title, keyword);
  });
}

// Exclusions are plain substring tests without the main-title rule. With the keyword "HqPDS" and
// the exclusion "错误", a main window showing "HqPDS - [错误1]" is therefore rejected.
Hwnd find_window_with_title(const std::vector<std::string>& keywords,
                            const std::vector<std::string>& exclusions, bool include_hidden) {
  return first_window([&](const WindowEntry& w) {
    return (include_hidden || w.visible) && !w.title.empty() &&
           detail::title_has_any(w.title, keywords) && !detail::contains_any(w.title, exclusions);
  });
}

// The loosest test for the CAD: either spelling anywhere in the title, hidden windows included,
// with or without a document.
Hwnd _find_hq_any() {
  return first_window([](const WindowEntry& w) {
    return detail::contains(w.title, "HqPDS") || detail::contains(w.title, "HQ-PDS");
  });
}

bool wait_for_window(const std::vector<std::string>& keywords, double timeout, double interval) {
  const Hwnd found = wait_until(
      plat().clock(), [&] { return find_window_with_title(keywords, {}, true); }, timeout,
      interval);
  if (found) return true;
  // Written after the wait has ended, so the entry shows the desktop as it was when the search
  // gave up.
  write_window_log();
  return false;
}

// Returns the first match in child order, without checking that the button is visible or enabled.
// Captions match by substring, so "确定" finds "确定(&O)"; their case matters, while that of the class
// name does not.
Hwnd find_child_button(Hwnd dialog, const std::vector<std::string>& texts) {
  if (dialog == 0) return 0;
  for (Hwnd h : plat().enum_child_windows(dialog)) {
    if (!detail::contains_ci(detail::class_name(h), "button")) continue;
    const std::string text = detail::window_text(h, 64);
    if (!text.empty() && detail::contains_any(text, texts)) return h;
  }
  return 0;
}

Hwnd find_ok_button(Hwnd dialog) {
  if (dialog == 0) return 0;
  const Hwnd item = plat().get_dlg_item(dialog, IDOK);
  // Another kind of control may carry the same ID, so the class is checked before the control is
  // accepted; otherwise the search goes by caption.
  if (item && detail::contains_ci(detail::class_name(item), "button")) return item;
  return find_child_button(dialog, {"确定", "OK"});
}

// Both names must be present as whole items, so a list with only "H3-2" does not match. While the
// CAD is still filling the list this gives 0, and callers can poll it.
Hwnd _hq_find_combo_with_machine_items(Hwnd dialog) {
  for (const auto& c : _yarn_enum_children(dialog)) {
    if (!detail::contains(c.class_name, "ComboBox")) continue;
    const LResult count = plat().send_message(c.hwnd, CB_GETCOUNT, 0, 0);
    if (count <= 0) continue;
    bool has_h3 = false;
    bool has_h3_2 = false;
    // Only the first 30 items are read, as each one costs two sends to the CAD.
    for (LResult i = 0; i < std::min<LResult>(count, 30); ++i) {
      const LResult len = plat().send_message(c.hwnd, CB_GETLBTEXTLEN, static_cast<WParam>(i), 0);
      if (len <= 0) continue;
      // The reported length leaves out the terminator, so the buffer has room to spare. If the
      // text never arrives, the buffer stays zero and the item reads as empty.
      std::u16string buf(static_cast<std::size_t>(len) + 2, u'\0');
      plat().send_message(c.hwnd, CB_GETLBTEXT, static_cast<WParam>(i), detail::local_ptr(buf.data()));
      const std::string item = trim(to_u8(std::u16string_view(buf).substr(0, buf.find(u'\0'))));
      has_h3 = has_h3 || item == "H3";
      has_h3_2 = has_h3_2 || item == "H3-2";
    }
    if (has_h3 && has_h3_2) return c.hwnd;
  }
  return 0;
}

Hwnd _hq_find_check_by_text(Hwnd dialog, const std::string& label) {
  // The sheet keeps the controls of its hidden pages, and a label may appear
  // on several pages: prefer what the user would see, and a real check box.
  enum Slot { VisCheck, HidCheck, VisAny, HidAny, VisFuzzy, HidFuzzy, SlotCount };
  // Holds the first control found for each kind, in order of preference. A hidden check box with
  // the exact label (slot 1) beats a visible push button with the same text (slot 2).
  Hwnd found[SlotCount] = {};
  for (const auto& c : _yarn_enum_children(dialog)) {
    if (!detail::contains(c.class_name, "Button") || c.text.empty()) continue;
    const Hwnd parent = plat().get_parent(c.hwnd);
    const bool visible = c.visible &&
                         (parent == 0 || plat().is_window_visible(parent));
    const auto style = static_cast<std::uint64_t>(plat().get_window_long(c.hwnd, GWL_STYLE));
    // The low four bits of the style hold the button type. Three-state boxes and radio buttons are
    // not counted as check boxes here and fall into the "any" slots.
    const bool check = (style & 0xF) == BS_CHECKBOX || (style & 0xF) == BS_AUTOCHECKBOX;
    int slot;
    if (c.text == label) {
      slot = check ? VisCheck : VisAny;
    } else if (detail::contains(c.text, label)) {
      slot = VisFuzzy;
    } else {
      continue;
    }
    // Depends on each hidden slot directly following its visible one in `Slot`; reordering the
    // enum breaks this step and the preference order of the final loop.
    if (!visible) ++slot;
    if (!found[slot]) found[slot] = c.hwnd;
  }
  for (Hwnd h : found)
    if (h) return h;
  return 0;
}

// The progress bar has to be visible to count, but texts are gathered from hidden controls too.
// The cut is by characters, so a Chinese character of three bytes is not split.
std::pair<bool, std::string> _dlg_children_probe(Hwnd dialog) {
  bool progress = false;
  std::string joined;
  if (dialog == 0) return {false, joined};
  for (Hwnd h : plat().enum_child_windows(dialog)) {
    if (!progress && plat().is_window_visible(h) &&
        detail::contains_ci(detail::class_name(h), "progress"))
      progress = true;
    const std::string text = detail::window_text(h, 128);
    if (text.empty()) continue;
    if (!joined.empty()) joined += " | ";
    joined += text;
  }
  return {progress, detail::prefix_chars(joined, 200)};
}

}  // namespace tramelo::core
