// Win32-shaped integer types and the message and flag numbers the tool uses.
// Values are those of the Windows SDK, so the code above the shim reads like
// Win32 code and the win32 backend forwards them unchanged.
#pragma once

#include <cstdint>

namespace tramelo::platform {

using Hwnd = std::uint64_t;      // window handle, 0 = none
using Handle = std::uint64_t;    // process / mutex handle, 0 = none
using RemoteAddr = std::uint64_t;  // address in another process, full pointer width
using WParam = std::uint64_t;
using LParam = std::int64_t;
using LResult = std::int64_t;
using Pid = std::uint32_t;
using Tid = std::uint32_t;
using UINT = std::uint32_t;

inline constexpr Hwnd HWND_BROADCAST = 0xFFFF;
// The cast wraps to 0xFFFFFFFFFFFFFFFF; to_hwnd narrows it to pointer width, which gives the SDK's
// handle value of -1.
inline constexpr Hwnd HWND_TOPMOST = static_cast<Hwnd>(-1);
inline constexpr Hwnd HWND_NOTOPMOST = static_cast<Hwnd>(-2);
// Shares the value 0 with "no window", so a zero insert_after passed to set_window_pos means the
// top of the Z order.
inline constexpr Hwnd HWND_TOP = 0;

// Window messages
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
// The length leaves out the terminator, so a buffer for WM_GETTEXT needs one more character.
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
// Windows carries the text of system messages below this number, such as WM_SETTEXT, across
// processes. From here up a pointer arrives as a raw number and must be valid in the receiving
// process.
inline constexpr UINT WM_USER = 0x0400;

inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;

inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
// As with WM_GETTEXTLENGTH, the terminator is not counted.
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_FINDSTRING = 0x014C;
// Signed like LResult; compare before converting to an unsigned type. CB_GETCURSEL answers with it
// when nothing is selected, while 0 is the first item.
inline constexpr LResult CB_ERR = -1;

inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_SELECTSTRING = 0x018C;
// Matches items that begin with the text, whereas LB_FINDSTRINGEXACT wants the whole item to
// match; both ignore case.
inline constexpr UINT LB_FINDSTRING = 0x018F;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr LResult LB_ERR = -1;

inline constexpr UINT LVM_FIRST = 0x1000;
// Works out to 0x1004.
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
inline constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;  // 0x1073
inline constexpr UINT HDM_FIRST = 0x1200;
inline constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0;
inline constexpr UINT LVIF_TEXT = 0x0001;

// Works out to 0x0402. Numbers from WM_USER up have a meaning per window class, so this one must
// go to a progress bar.
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;

// Notification codes (high word of WM_COMMAND's wParam)
inline constexpr UINT BN_CLICKED = 0;
// The same number as LBN_SELCHANGE: a notification code has meaning just together with the control
// that sent it.
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT LBN_DBLCLK = 2;
inline constexpr UINT LBN_SELCHANGE = 1;

// Dialog answers
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Window longs and styles
inline constexpr int GWL_STYLE = -16;
// Negative indexes select the window's own fields. For this one and GWL_STYLE, get_window_long
// returns the low 32 bits unsigned, so a style with its top bit set does not come back negative.
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_DISABLED = 0x08000000;
inline constexpr std::uint32_t WS_EX_TOPMOST = 0x00000008;
// The button kinds are numbers in the low four bits, not flags: 0x3 is an automatic check box, not
// a default button combined with a check box. Mask with 0xF and compare for equality.
inline constexpr std::uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr std::uint32_t BS_CHECKBOX = 0x2;
inline constexpr std::uint32_t BS_AUTOCHECKBOX = 0x3;
inline constexpr std::uint32_t BS_GROUPBOX = 0x7;
inline constexpr std::uint32_t BS_AUTORADIOBUTTON = 0x9;

// ShowWindow commands
inline constexpr int SW_HIDE = 0;
// These are commands, not bits, and must not be combined.
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_RESTORE = 9;

// SetWindowPos flags
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;

// GetWindow
inline constexpr UINT GW_OWNER = 4;

// Process access
inline constexpr std::uint32_t PROCESS_VM_OPERATION = 0x0008;
inline constexpr std::uint32_t PROCESS_VM_READ = 0x0010;
inline constexpr std::uint32_t PROCESS_VM_WRITE = 0x0020;
inline constexpr std::uint32_t PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr std::uint32_t PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;

inline constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
// send_message sets this once a window has answered, so a result of 0 with this code is a real
// reply.
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_BAD_FORMAT = 11;
inline constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr std::uint32_t ERROR_ELEVATION_REQUIRED = 740;
inline constexpr std::uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
// send_message stores this when a timed send fails without leaving a code, so that the failure
// cannot pass for an answer of 0.
inline constexpr std::uint32_t ERROR_TIMEOUT = 1460;
// AllowSetForegroundWindow for any process.
inline constexpr std::uint32_t ASFW_ANY = 0xFFFFFFFF;

// Builds a WM_COMMAND wParam from a control id and a notification code.
constexpr WParam make_wparam(std::uint32_t low, std::uint32_t high) {
  // Control 5 with EN_CHANGE gives 0x03000005. The masks stop an oversized half from spilling into
  // the other, and the unsigned arithmetic keeps a high half of 0x8000 from being sign-extended
  // into the upper 32 bits.
  return static_cast<WParam>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr std::uint32_t loword(WParam w) { return static_cast<std::uint32_t>(w & 0xFFFFu); }
// Undoes make_wparam, giving 0x0300 for 0x03000005; bits above the low 32 are dropped.
constexpr std::uint32_t hiword(WParam w) { return static_cast<std::uint32_t>((w >> 16) & 0xFFFFu); }

}  // namespace tramelo::platform
