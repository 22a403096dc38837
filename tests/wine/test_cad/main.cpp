// Start-up, the main window, the command dispatch and the single instance:
// a second start with a pattern path hands the path to the running instance.
#include <map>

#include "cad.h"

#include <commctrl.h>

namespace hxpds {

// The object is built on the first call, so its use does not depend on the order in which the
// source files' statics are initialised. There is no lock: it must be used from the UI thread
// only.
State& state() {
  static State s;
  return s;
}

namespace {

// Callbacks still waiting, keyed by timer ID. after() adds an entry and WM_TIMER in main_proc
// removes it.
std::map<UINT_PTR, std::function<void()>>& timers() {
  static std::map<UINT_PTR, std::function<void()>> t;
  return t;
}

void update_title() {
  std::wstring title = L"HqPDS";
  if (!state().document.empty()) title += L" - [" + base_name(state().document) + L"]";
  SetWindowTextW(state().main, title.c_str());
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_TIMER: {
      // Win32 timers repeat until killed, while after() promises a single run.
      KillTimer(hwnd, wparam);
      auto it = timers().find(wparam);
      if (it != timers().end()) {
        // The callback is moved out and its entry erased before the call, so it cannot run twice
        // and is free to call after() itself.
        auto fn = std::move(it->second);
        timers().erase(it);
        fn();
      }
      return 0;
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case CMD_COMPILE_OPTIONS: open_compile_sheet(); break;
        case CMD_SIMULATE: open_simulation(); break;
        case CMD_SAVE: save_document(); break;
        default: break;
      }
      return 0;
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      // dwData marks the message as an open request; WM_COPYDATA with another mark is refused.
      if (data == nullptr || data->dwData != COPYDATA_OPEN) return FALSE;
      // lpData is valid only while the message is handled, so the path is copied here and again
      // into the callback. cbData counts bytes including the sender's terminator: "a.pds" arrives
      // as 12 bytes, makes 6 characters and is stripped to 5.
      std::wstring path(static_cast<const wchar_t*>(data->lpData),
                        data->cbData / sizeof(wchar_t));
      while (!path.empty() && path.back() == L'\0') path.pop_back();
      // Handle it after the sender's SendMessage has returned.
      after(1, [path] { load_document(path); });
      return TRUE;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

// The first argument that is not a switch is the pattern path.
std::wstring parse_command_line() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring path;
  for (int i = 1; argv != nullptr && i < argc; ++i) {
    std::wstring arg = argv[i];
    // rfind with position 0 tests only the start of the argument, and 11 is the length of
    // "--scenario=". If the switch is repeated, the last one counts; of several paths, the first.
    if (arg.rfind(L"--scenario=", 0) == 0) {
      set_forced_scenario(arg.substr(11));
    } else if (path.empty()) {
      path = arg;
    }
  }
  LocalFree(argv);
  return path;
}

bool hand_over_to_running_instance(const std::wstring& path) {
  // Searches by class because the title changes with the loaded document. Once a window is found
  // the result is true, even without a path or after a timeout, and this process ends.
  HWND running = FindWindowW(MAIN_CLASS, nullptr);
  if (running == nullptr) return false;
  if (!path.empty()) {
    COPYDATASTRUCT data{};
    data.dwData = COPYDATA_OPEN;
    data.cbData = static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(path.c_str());
    DWORD_PTR result = 0;
    // The time limit keeps a second start from waiting forever on an instance that no longer takes
    // messages, as in the Hung outcome.
    SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                        5000, &result);
  }
  return true;
}

}  // namespace

// state().main must exist already: without a window SetTimer picks its own ID, and the callback
// would not be found under it. IDs count up from 101 and are not reused.
void after(UINT ms, std::function<void()> fn) {
  static UINT_PTR next_id = 100;
  const UINT_PTR id = ++next_id;
  timers()[id] = std::move(fn);
  SetTimer(state().main, id, ms, nullptr);
}

void load_document(const std::wstring& path) {
  wchar_t full[MAX_PATH * 2];
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
  // On success n is the length without the terminator; if the buffer is too small it is the size
  // required, so the given path is kept instead.
  state().document = (n > 0 && n < MAX_PATH * 2) ? std::wstring(full, n) : path;
  auto params = read_machine_params(state().document);
  state().params_known = params.has_value();
  state().params = params.value_or(MachineParams{});
  update_title();
}

}  // namespace hxpds

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  using namespace hxpds;
  const std::wstring path = parse_command_line();
  // Must come before this process creates its own main window, which the search would otherwise
  // find.
  if (hand_over_to_running_instance(path)) return 0;

  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                            ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  // The pattern is read through COM structured storage on this thread, so COM is started before
  // load_document.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  state().instance = instance;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = main_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = MAIN_CLASS;
  RegisterClassExW(&wc);
  state().main = CreateWindowExW(0, MAIN_CLASS, L"HqPDS", WS_OVERLAPPEDWINDOW, 40, 40, 900, 640,
                                 nullptr, nullptr, instance, nullptr);
  if (state().main == nullptr) return 1;

  if (!path.empty()) load_document(path);
  if (scenario_for(state().document).splash) show_splash();
  // The show command of the start (hidden, not activated, ...) applies here.
  ShowWindow(state().main, show);

  MSG msg;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error; the comparison ends the loop for both.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  CoUninitialize();
  return static_cast<int>(msg.wParam);
}
