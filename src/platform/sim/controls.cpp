// The standard controls, answering the messages the tool sends as their Win32
// counterparts do: Button, ComboBox, ListBox, msctls_progress32,
// SysListView32 with its SysHeader32.
#include <algorithm>
#include <cstring>

#include "platform/sim/desktop.h"
#include "platform/sim/desktop_state.h"
#include "platform/text.h"

namespace tramelo::platform::sim {

namespace {

// Answers control messages by reading or changing the window's ControlState. control_proc picks a
// branch by the lower-cased class name and then by message; combo and list boxes share the string
// helpers above it, so both insert, search and copy by the same rules. Their strings pass through
// plain pointers, while a list view's item record and text pass through the simulated memory of
// the window's process. An answered message returns from inside its branch with handled true;
// anything else drops to the end, where handled turns false. The caller must already hold the
// desktop lock.
constexpr std::uint32_t CBS_SORT = 0x0100;
constexpr std::uint32_t LBS_SORT = 0x0002;
constexpr UINT BM_SETSTATE = 0x00F3;

// Reads the text straight from this process's own memory up to its NUL, so lparam must point at a
// terminated string. Null gives an empty string.
std::u16string from_ptr(LParam lparam) {
  const auto* s = reinterpret_cast<const char16_t*>(lparam);
  if (!s) return {};
  std::size_t n = 0;
  while (s[n]) ++n;
  return std::u16string(s, n);
}

// Copies the whole item and its NUL: CB_GETLBTEXT and LB_GETTEXT take no
// buffer size, the caller sizes the buffer from the *_GETLBTEXTLEN answer.
LResult copy_item(const std::u16string& item, LParam lparam) {
  auto* dst = reinterpret_cast<char16_t*>(lparam);
  // -1 is the value of both CB_ERR and LB_ERR, so one helper can serve the two controls.
  if (!dst) return -1;
  std::copy(item.begin(), item.end(), dst);
  dst[item.size()] = u'\0';
  return static_cast<LResult>(item.size());
}

bool starts_with_nocase(const std::u16string& item, const std::u16string& prefix) {
  // Needed before the substr below: a shorter item would be compared whole. An empty prefix passes
  // and matches every item.
  if (prefix.size() > item.size()) return false;
  return ascii_lower(std::u16string_view(item).substr(0, prefix.size())) == ascii_lower(prefix);
}

// The search of CB_FINDSTRING/CB_SELECTSTRING and their list-box twins: starts
// after `start` (-1: from the top), wraps around, stops where it began.
int find_item(const std::vector<std::u16string>& items, WParam start, const std::u16string& text,
              bool exact) {
  const int n = static_cast<int>(items.size());
  if (n == 0) return -1;
  int first = static_cast<int>(static_cast<std::int64_t>(start));
  // An index outside the list, such as one kept from before a reset, searches from the top.
  if (first < -1 || first >= n) first = -1;
  for (int k = 1; k <= n; ++k) {
    // With 3 items and start 1 the order is 2, 0, 1; with start -1 it is 0, 1, 2. The start item
    // is tried last, so it is found again when nothing else matches.
    const int i = (first + k) % n;
    const bool hit = exact ? ascii_lower(items[i]) == ascii_lower(text)
                           : starts_with_nocase(items[i], text);
    if (hit) return i;
  }
  return -1;
}

int add_item(std::vector<std::u16string>& items, std::u16string text, bool sorted) {
  if (!sorted) {
    items.push_back(std::move(text));
    return static_cast<int>(items.size()) - 1;
  }
  const auto key = ascii_lower(text);
  // Finds the first item greater than the new one, so equals keep their order of arrival: adding
  // "b" to "a", "B", "c" gives index 2. The search relies on the items already being in this
  // case-folded order.
  auto it = std::upper_bound(items.begin(), items.end(), key,
                             [](const std::u16string& k, const std::u16string& item) {
                               return k < ascii_lower(item);
                             });
  // Taken before the insert, which invalidates the iterator.
  const int at = static_cast<int>(it - items.begin());
  items.insert(it, std::move(text));
  return at;
}

// The button type sits in the low four bits of the style. Only the types listed here keep a check
// state; for others BM_GETCHECK gives 0 and BM_SETCHECK changes nothing.
bool is_check_style(std::uint32_t style) {
  switch (style & 0xF) {
    case 2: case 3: case 4: case 5: case 6: case 9:
      return true;
    default:
      return false;
  }
}

}  // namespace

LResult Desktop::control_proc(Window& w, UINT msg, WParam wparam, LParam lparam,
                              bool& handled) {
  handled = true;
  auto& s = w.state;
  const int count = static_cast<int>(s.items.size());
  const int index = static_cast<int>(static_cast<std::int64_t>(wparam));

  if (w.cls_lower == u"button") {
    switch (msg) {
      case BM_GETCHECK:
        return is_check_style(w.style) ? s.check : 0;
      case BM_SETCHECK:
        if (is_check_style(w.style)) s.check = static_cast<int>(wparam);
        return 0;
      case BM_SETSTATE:
        return 0;
      case BM_CLICK: {
        if (w.style & WS_DISABLED) return 0;
        // The check changes before the parent hears of the click, so a WM_COMMAND handler that
        // asks for the state gets the new one.
        if ((w.style & 0xF) == BS_AUTOCHECKBOX) s.check = s.check ? 0 : 1;
        if ((w.style & 0xF) == BS_AUTORADIOBUTTON) s.check = 1;
        const Hwnd self = w.hwnd;
        // The parent's procedure runs inside this call and may destroy the button, so nothing
        // after the dispatch may touch w or s.
        if (Window* p = w.parent ? find(w.parent) : nullptr)
          dispatch(*p, WM_COMMAND, make_wparam(static_cast<std::uint32_t>(w.id), BN_CLICKED),
                   static_cast<LParam>(self));
        return 0;
      }
      default:
        break;
    }
  } else if (w.cls_lower == u"combobox") {
    switch (msg) {
      case CB_ADDSTRING:
        return add_item(s.items, from_ptr(lparam), (w.style & CBS_SORT) != 0);
      case CB_RESETCONTENT:
        s.items.clear();
        // Reset with the items, or the selection would point into an empty list.
        s.cur_sel = -1;
        return 0;
      case CB_GETCOUNT:
        return count;
      case CB_GETCURSEL:
        return s.cur_sel;
      case CB_SETCURSEL:
        // A bad index, -1 included, clears the selection and answers CB_ERR, but leaves the window
        // text alone. The list box below treats bad indexes differently.
        if (index < 0 || index >= count) {
          s.cur_sel = -1;
          return CB_ERR;
        }
        s.cur_sel = index;
        // A combo box shows its selection as its own text, so the two are changed together here
        // and in CB_SELECTSTRING.
        w.text = s.items[index];
        return index;
      case CB_GETLBTEXTLEN:
        return index >= 0 && index < count ? static_cast<LResult>(s.items[index].size()) : CB_ERR;
      case CB_GETLBTEXT:
        return index >= 0 && index < count ? copy_item(s.items[index], lparam) : CB_ERR;
      case CB_FINDSTRING: {
        const int i = find_item(s.items, wparam, from_ptr(lparam), false);
        return i < 0 ? CB_ERR : i;
      }
      case CB_SELECTSTRING: {
        // A failed search leaves the selection as it was.
        const int i = find_item(s.items, wparam, from_ptr(lparam), false);
        if (i < 0) return CB_ERR;
        s.cur_sel = i;
        w.text = s.items[i];
        return i;
      }
      default:
        break;
    }
  } else if (w.cls_lower == u"listbox") {
    switch (msg) {
      case LB_ADDSTRING:
        return add_item(s.items, from_ptr(lparam), (w.style & LBS_SORT) != 0);
      case LB_RESETCONTENT:
        s.items.clear();
        s.cur_sel = -1;
        return 0;
      case LB_GETCOUNT:
        return count;
      case LB_GETCURSEL:
        return s.cur_sel;
      case LB_SETCURSEL:
        // -1 is the request to clear the selection, and LB_ERR is its normal answer. Any other
        // index out of range gives LB_ERR too, but keeps the selection.
        if (index == -1) {
          s.cur_sel = -1;
          return LB_ERR;
        }
        if (index < 0 || index >= count) return LB_ERR;
        s.cur_sel = index;
        return index;
      case LB_GETTEXTLEN:
        return index >= 0 && index < count ? static_cast<LResult>(s.items[index].size()) : LB_ERR;
      case LB_GETTEXT:
        return index >= 0 && index < count ? copy_item(s.items[index], lparam) : LB_ERR;
      case LB_FINDSTRING:
      case LB_FINDSTRINGEXACT: {
        const int i = find_item(s.items, wparam, from_ptr(lparam), msg == LB_FINDSTRINGEXACT);
        return i < 0 ? LB_ERR : i;
      }
      case LB_SELECTSTRING: {
        const int i = find_item(s.items, wparam, from_ptr(lparam), false);
        if (i < 0) return LB_ERR;
        s.cur_sel = i;
        return i;
      }
      default:
        break;
    }
  } else if (w.cls_lower == u"msctls_progress32") {
    if (msg == PBM_SETPOS) {
      const int old = s.progress;
      s.progress = index;
      return old;
    }
    if (msg == PBM_GETPOS) return s.progress;
  } else if (w.cls_lower == u"sysheader32") {
    if (msg == HDM_GETITEMCOUNT) return s.columns;
  } else if (w.cls_lower == u"syslistview32") {
    switch (msg) {
      case LVM_GETITEMCOUNT:
        return static_cast<LResult>(s.rows.size());
      case LVM_GETHEADER:
        return static_cast<LResult>(w.header);
      case LVM_GETITEMTEXTW: {
        // lParam is an LVITEMW in this list view's own process, laid out as
        // that process is built: after the five 32-bit fields, pszText is a
        // 4-byte pointer at 20 (32-bit) or an 8-byte one aligned to 24
        // (64-bit), cchTextMax follows it. The text goes to pszText, also in
        // this process. A pointer of the caller's is no address here: the
        // call fails.
        const bool narrow = processes_.count(w.pid) && processes_.at(w.pid)->is_32bit;
        std::uint8_t item[40];
        const std::size_t record_size = narrow ? 32 : 40;
        // Reads only as many bytes as the layout has: a 32-byte block in a 32-bit process would
        // fail a 40-byte read.
        if (!read_memory(w.pid, static_cast<RemoteAddr>(lparam), item, record_size)) return 0;
        std::int32_t sub = 0;
        std::uint64_t text_addr = 0;
        std::int32_t max_chars = 0;
        std::memcpy(&sub, item + 8, 4);
        if (narrow) {
          std::uint32_t addr32 = 0;
          std::memcpy(&addr32, item + 20, 4);
          text_addr = addr32;
          std::memcpy(&max_chars, item + 24, 4);
        } else {
          std::memcpy(&text_addr, item + 24, 8);
          std::memcpy(&max_chars, item + 32, 4);
        }
        if (max_chars <= 0) return 0;
        std::u16string cell;
        const int row = index;
        // A row or column that does not exist leaves the cell empty; the caller still gets a
        // terminating NUL and the length 0.
        if (row >= 0 && row < static_cast<int>(s.rows.size()) && sub >= 0 &&
            sub < static_cast<int>(s.rows[row].size()))
          cell = s.rows[row][sub];
        // cchTextMax counts the NUL. With room for 5, "Layers" is cut to "Laye", 10 bytes are
        // written and 4 is returned. The check above keeps max_chars - 1 from going negative.
        const std::size_t n = std::min<std::size_t>(cell.size(), max_chars - 1);
        std::vector<std::uint8_t> bytes((n + 1) * 2, 0);
        for (std::size_t i = 0; i < n; ++i) {
          // Low byte first, the UTF-16 order Windows uses; the last two bytes stay zero as the
          // NUL.
          bytes[2 * i] = static_cast<std::uint8_t>(cell[i] & 0xFF);
          bytes[2 * i + 1] = static_cast<std::uint8_t>(cell[i] >> 8);
        }
        if (!write_memory(w.pid, text_addr, bytes.data(), bytes.size())) return 0;
        return static_cast<LResult>(n);
      }
      default:
        break;
    }
  }
  handled = false;
  return 0;
}

}  // namespace tramelo::platform::sim
