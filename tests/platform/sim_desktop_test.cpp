// The simulated window manager and standard controls answer as Win32 does
// for the messages the tool sends.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "support/sim_env.h"

using namespace tramelo;
using namespace tramelo::platform;
using platform::sim::WindowSpec;

namespace {

// Tests build windows through d, as the CAD's side, and question them through p, as the tool does.
// The virtual clock moves only when a test sleeps.
struct Desk : ::testing::Test {
  test::SimEnv env;
  sim::SimPlatform& p = env.platform();
  sim::Desktop& d = p.desktop();
  Pid pid = d.create_process(u"HxPDS.exe");

  // With no parent set, the window becomes a top-level one owned by the fixture's process.
  Hwnd top(const std::string& cls, const std::string& title, std::uint32_t style = WS_VISIBLE) {
    WindowSpec s;
    s.cls = cls;
    s.text = title;
    s.style = style;
    s.pid = pid;
    return d.create_window(s);
  }
  // No pid is given here: the child belongs to its parent's process.
  Hwnd child(Hwnd parent, const std::string& cls, const std::string& text, int id,
             std::uint32_t style = WS_VISIBLE) {
    WindowSpec s;
    s.cls = cls;
    s.text = text;
    s.id = id;
    s.parent = parent;
    s.style = style;
    return d.create_window(s);
  }
  LResult send_text(Hwnd h, UINT msg, WParam w, const std::u16string& text) {
    return p.send_message(h, msg, w, reinterpret_cast<LParam>(text.c_str()));
  }
};

TEST_F(Desk, ComboSelectStringTakesFirstPrefixMatchIgnoringCaseAndWraps) {
  const Hwnd dlg = top("#32770", "编译选项");
  const Hwnd combo = child(dlg, "ComboBox", "", 3259);
  for (const char16_t* item : {u"H2", u"H3-2", u"H3", u"h4"})
    send_text(combo, CB_ADDSTRING, 0, item);
  struct Case {
    WParam start;
    std::u16string text;
    LResult expect;
  };
  const Case cases[] = {
      {static_cast<WParam>(-1), u"H3", 1},   // "H3-2" comes first and begins with "H3"
      {static_cast<WParam>(-1), u"h3-2", 1}, // case ignored
      {1, u"H3", 2},                         // search starts after the start index
      {2, u"H3", 1},                         // and wraps around to the top
      {static_cast<WParam>(-1), u"H4", 3},
      {static_cast<WParam>(-1), u"H5", CB_ERR},
  };
  for (const auto& c : cases) {
    // Puts the selection back on item 0, so that a search without a match can be seen to leave it
    // there.
    p.send_message(combo, CB_SETCURSEL, 0, 0);
    const auto r = send_text(combo, CB_SELECTSTRING, c.start, c.text);
    EXPECT_EQ(r, c.expect) << to_u8(c.text) << " from " << static_cast<std::int64_t>(c.start);
    EXPECT_EQ(p.send_message(combo, CB_GETCURSEL, 0, 0), c.expect == CB_ERR ? 0 : c.expect);
  }
  EXPECT_EQ(p.send_message(combo, CB_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(p.send_message(combo, CB_GETLBTEXTLEN, 1, 0), 4);
  EXPECT_EQ(p.send_message(combo, CB_GETLBTEXTLEN, 9, 0), CB_ERR);
  char16_t buf[8] = {};
  // The result is the number of characters without the terminator, 4 for "H3-2", so the buffer
  // needs at least 5.
  EXPECT_EQ(p.send_message(combo, CB_GETLBTEXT, 1, reinterpret_cast<LParam>(buf)), 4);
  EXPECT_EQ(std::u16string(buf), u"H3-2");
  // An index out of range fails and also clears the selection, unlike the failed text search
  // above, which keeps it.
  EXPECT_EQ(p.send_message(combo, CB_SETCURSEL, 7, 0), CB_ERR);
  EXPECT_EQ(p.send_message(combo, CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST_F(Desk, GetTextTruncatesToTheBufferAndSetTextReplaces) {
  const Hwnd dlg = top("#32770", "编译选项");
  const Hwnd edit = child(dlg, "Edit", "", 3026);
  EXPECT_EQ(send_text(edit, WM_SETTEXT, 0, u"123456"), 1);
  // Filled with x so that the terminator must really be written. The size of 4 counts the
  // terminator, which leaves room for three characters of "123456".
  char16_t buf[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(p.send_message(edit, WM_GETTEXT, 4, reinterpret_cast<LParam>(buf)), 3);
  EXPECT_EQ(std::u16string(buf), u"123");
  EXPECT_EQ(p.send_message(edit, WM_GETTEXTLENGTH, 0, 0), 6);
  // The limit here counts the terminator as well: 5 gives four characters, and 0 gives an empty
  // string.
  EXPECT_EQ(p.get_window_text(edit, 5), u"1234");
  EXPECT_EQ(p.get_window_text(edit, 0), u"");
  EXPECT_EQ(p.get_class_name(edit, 3), u"Ed");
  // A handle that belongs to no window gives 0, the same result as a control without text.
  EXPECT_EQ(p.send_message(0xDEAD0, WM_GETTEXT, 4, reinterpret_cast<LParam>(buf)), 0);
}

TEST_F(Desk, ButtonsAndListBox) {
  const Hwnd dlg = top("#32770", "编译选项");
  const Hwnd push = child(dlg, "Button", "确定", IDOK, WS_VISIBLE | BS_DEFPUSHBUTTON);
  const Hwnd check = child(dlg, "Button", "编译为CNT", 3100, WS_VISIBLE | BS_AUTOCHECKBOX);
  p.send_message(push, BM_SETCHECK, 1, 0);
  EXPECT_EQ(p.send_message(push, BM_GETCHECK, 0, 0), 0);  // push buttons keep no check
  p.send_message(check, BM_SETCHECK, 1, 0);
  EXPECT_EQ(p.send_message(check, BM_GETCHECK, 0, 0), 1);

  // A posted WM_COMMAND to the parent does not toggle an auto check box;
  // BM_CLICK does and notifies the parent.
  std::vector<WParam> seen;
  // Returning nullopt passes the message on to the default handling, so this procedure only
  // watches.
  d.set_window_proc(dlg, [&](Hwnd, UINT msg, WParam w, LParam) -> std::optional<LResult> {
    if (msg == WM_COMMAND) seen.push_back(w);
    return std::nullopt;
  });
  p.post_message(dlg, WM_COMMAND, make_wparam(3100, BN_CLICKED), static_cast<LParam>(check));
  // Lets the posted notification arrive first, which makes the one caused by BM_CLICK the second
  // entry in seen.
  p.clock().sleep(0.01);
  EXPECT_EQ(p.send_message(check, BM_GETCHECK, 0, 0), 1);
  p.send_message(check, BM_CLICK, 0, 0);
  EXPECT_EQ(p.send_message(check, BM_GETCHECK, 0, 0), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], make_wparam(3100, BN_CLICKED));

  const Hwnd list = child(dlg, "ListBox", "", 1500);
  for (const char16_t* item : {u"A.cop", u"b.cop"}) send_text(list, LB_ADDSTRING, 0, item);
  EXPECT_EQ(p.send_message(list, LB_GETCOUNT, 0, 0), 2);
  // The exact search compares whole items but ignores case, so B.COP finds b.cop at index 1.
  EXPECT_EQ(send_text(list, LB_FINDSTRINGEXACT, static_cast<WParam>(-1), u"B.COP"), 1);
  EXPECT_EQ(p.send_message(list, LB_SETCURSEL, 5, 0), LB_ERR);
  EXPECT_EQ(p.send_message(list, LB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(p.send_message(list, LB_GETCURSEL, 0, 0), 1);
}

TEST_F(Desk, TreeVisibilityIdsAndStyles) {
  const Hwnd sheet = top("#32770", "编译选项");
  const Hwnd page1 = child(sheet, "#32770", "", 0, WS_VISIBLE);
  const Hwnd hidden_page = child(sheet, "#32770", "", 0, 0);
  const Hwnd a = child(page1, "Button", "编译为CNT", 10, WS_VISIBLE | BS_AUTOCHECKBOX);
  const Hwnd b = child(hidden_page, "Button", "编译为CNT", 11, WS_VISIBLE | BS_AUTOCHECKBOX);
  const Hwnd ok = child(sheet, "Button", "确定", IDOK);
  // The order is depth first: each page is followed by its own controls before the next sibling
  // comes.
  EXPECT_EQ(p.enum_child_windows(sheet), (std::vector<Hwnd>{page1, a, hidden_page, b, ok}));
  EXPECT_TRUE(p.is_window_visible(a));
  EXPECT_FALSE(p.is_window_visible(b));  // its own style says visible, its page does not
  // The low four bits of a button's style hold its type, which is a number and not a set of flags,
  // so the masked value is compared as a whole.
  EXPECT_EQ(p.get_window_long(b, GWL_STYLE) & 0xF, BS_AUTOCHECKBOX);
  // The style given at creation had no WS_CHILD. Having a parent adds it.
  EXPECT_NE(p.get_window_long(b, GWL_STYLE) & WS_CHILD, 0);
  EXPECT_EQ(p.get_dlg_item(sheet, IDOK), ok);
  EXPECT_EQ(p.get_dlg_item(sheet, 10), 0u);  // GetDlgItem looks at direct children only
  EXPECT_EQ(p.get_dlg_ctrl_id(a), 10);
  EXPECT_EQ(p.get_dlg_ctrl_id(sheet), 0);
  EXPECT_EQ(p.get_parent(a), page1);
  EXPECT_EQ(p.get_window_thread_process_id(a).second, pid);

  // show_window returns whether the window was visible before the call, not whether the call
  // worked. So the first call gives true, and the one on the hidden sheet gives false.
  EXPECT_FALSE(p.show_window(sheet, SW_HIDE) == false);  // was visible
  EXPECT_FALSE(p.is_window_visible(a));
  EXPECT_FALSE(p.show_window(sheet, SW_SHOWMINNOACTIVE));
  EXPECT_TRUE(p.is_iconic(sheet));
  p.show_window(sheet, SW_RESTORE);
  EXPECT_FALSE(p.is_iconic(sheet));

  // Destroying the sheet takes its whole tree along, and a handle from that tree then belongs to
  // thread 0 and process 0.
  d.destroy_window(sheet);
  EXPECT_FALSE(p.is_window(a));
  EXPECT_EQ(p.get_window_thread_process_id(a), (std::pair<Tid, Pid>{0, 0}));
}

TEST_F(Desk, TopmostWindowStaysAboveNewWindowsUntilMadeNotTopmost) {
  // The same key gives the same window on every call. It belongs to a process other than the
  // CAD's.
  const Hwnd app = p.app_window_handle(42, u"Tramelo Pro");
  EXPECT_EQ(p.app_window_handle(42, u"Tramelo Pro"), app);
  EXPECT_NE(p.get_window_thread_process_id(app).second, pid);
  // The zeros for position and size are ignored because of the NOMOVE and NOSIZE flags. Only the
  // place in the z-order changes.
  EXPECT_TRUE(p.set_window_pos(app, HWND_TOPMOST, 0, 0, 0, 0,
                               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  EXPECT_TRUE(d.is_topmost(app));
  EXPECT_NE(p.get_window_long(app, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  const Hwnd box = top("#32770", "编译信息");
  p.show_window(box, SW_SHOWNORMAL);
  EXPECT_EQ(p.enum_windows().front(), app);
  // Index 0 is the top, so a new box that has been shown still lies directly below the topmost
  // window.
  EXPECT_EQ(d.z_index(box), 1);
  p.set_window_pos(app, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_FALSE(d.is_topmost(app));
  // Losing the topmost state doesn't by itself lift the box, so it is raised explicitly before the
  // order is checked.
  p.bring_window_to_top(box);
  EXPECT_EQ(p.enum_windows().front(), box);
  // An empty title or class matches anything, so each search here rests on the other argument
  // alone.
  EXPECT_EQ(p.find_window(u"qt5152qwindowicon", u""), app);
  EXPECT_EQ(p.find_window(u"", u"编译信息"), box);
}

TEST_F(Desk, PostedMessagesWaitForTheClockAndDialogsCancelOnClose) {
  const Hwnd box = top("#32770", "编译信息");
  const Hwnd stubborn = top("#32770", "纱线配比");
  int cancels = 0;
  // Returning a value ends the handling, so the default that would close a dialog on IDCANCEL
  // never runs. This dialog goes away only on WM_CLOSE, while box shows the default.
  d.set_window_proc(stubborn, [&](Hwnd, UINT msg, WParam w, LParam) -> std::optional<LResult> {
    if (msg == WM_COMMAND && loword(w) == IDCANCEL) {
      ++cancels;
      return 0;  // ignores cancel
    }
    if (msg == WM_CLOSE) {
      d.destroy_window(stubborn);
      return 0;
    }
    return std::nullopt;
  });
  EXPECT_TRUE(p.post_message(box, WM_COMMAND, IDCANCEL, 0));
  EXPECT_TRUE(p.post_message(stubborn, WM_COMMAND, IDCANCEL, 0));
  EXPECT_TRUE(p.is_window(box));  // nothing runs before the poster waits
  // Both posts are delivered during this sleep: box closes, and the stubborn dialog only counts
  // the request.
  p.clock().sleep(0.05);
  EXPECT_FALSE(p.is_window(box));
  EXPECT_TRUE(p.is_window(stubborn));
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(p.post_message(box, WM_CLOSE, 0, 0));  // gone
  p.post_message(stubborn, WM_CLOSE, 0, 0);
  p.clock().sleep(0.05);
  EXPECT_FALSE(p.is_window(stubborn));

  // A hung process answers nothing sent.
  const Hwnd edit = child(top("#32770", "x"), "Edit", "abc", 5);
  d.set_hung(pid, true);
  // A hung process and an empty control both give 0, so the length alone can't tell them apart.
  // The 3 after the hang ends shows that the text was there all along.
  EXPECT_EQ(p.send_message(edit, WM_GETTEXTLENGTH, 0, 0), 0);
  d.set_hung(pid, false);
  EXPECT_EQ(p.send_message(edit, WM_GETTEXTLENGTH, 0, 0), 3);
}

}  // namespace
