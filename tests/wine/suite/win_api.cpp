/*
 * Gives the suite direct Win32 helpers that take UTF-8 strings, converted to UTF-16 at each call.
 * The registry helpers work in the 64-bit view. HeldFile and OwnWindow each own a system handle
 * and may run a thread that uses the object through a raw pointer, so their destructors join that
 * thread before the memory goes away.
 */
#include "win_api.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tramelo::wine {

namespace {

// The first call measures, the second fills. Lengths are passed explicitly, so no terminator is
// counted: the 6 UTF-8 bytes of "花型" give n = 2. Empty input gives n = 0 and an empty string.
std::wstring wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

}  // namespace

// Share mode 0 refuses every other open; FILE_SHARE_READ admits readers, provided they in turn
// share writing, since this handle has write access. OPEN_EXISTING never creates the file, so a
// missing one leaves held() false.
HeldFile::HeldFile(const std::string& path, bool alone)
    : handle_(CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                          alone ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}

HeldFile::~HeldFile() {
  // Joining first lets a pending release finish and reset handle_, so the handle is not closed a
  // second time below. The destructor may therefore block for the rest of the delay.
  if (releaser_.joinable()) releaser_.join();
  if (held()) CloseHandle(static_cast<HANDLE>(handle_));
}

bool HeldFile::held() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

// Call at most once per object: assigning over a thread that is still joinable terminates the
// process.
void HeldFile::release_after(double seconds) {
  releaser_ = std::thread([this, seconds] {
    Sleep(static_cast<DWORD>(seconds * 1000));
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = INVALID_HANDLE_VALUE;
  });
}

void set_env(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

bool reg_set_string(bool hklm, const std::string& key, const std::string& name,
                    const std::string& value) {
  HKEY h = nullptr;
  if (RegCreateKeyExW(hklm ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, wide(key).c_str(), 0, nullptr,
                      0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &h, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring v = wide(value);
  // An empty name writes the key's default value. The byte count includes the terminator REG_SZ
  // needs: "abc" is (3 + 1) * 2 = 8 bytes.
  const LONG rc = RegSetValueExW(h, name.empty() ? nullptr : wide(name).c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(v.c_str()),
                                 static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
  return rc == ERROR_SUCCESS;
}

void reg_delete_tree(bool hklm, const std::string& key) {
  HKEY root = hklm ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  HKEY h = nullptr;
  if (RegOpenKeyExW(root, wide(key).c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &h) ==
      ERROR_SUCCESS) {
    // With a null subkey this empties the key but leaves the key itself, which RegDeleteKeyExW
    // then removes; that call refuses a key that still has subkeys.
    RegDeleteTreeW(h, nullptr);
    RegCloseKey(h);
  }
  RegDeleteKeyExW(root, wide(key).c_str(), KEY_WOW64_64KEY, 0);
}

bool set_read_only(const std::string& path, bool on) {
  const std::wstring w = wide(path);
  // Read first so that the other attributes survive: 0x20 becomes 0x21 when set, and 0x20 again
  // when cleared.
  const DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  return SetFileAttributesW(w.c_str(), on ? (attrs | FILE_ATTRIBUTE_READONLY)
                                          : (attrs & ~DWORD{FILE_ATTRIBUTE_READONLY})) != FALSE;
}

struct OwnWindow::Impl {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable cv;
  HWND hwnd = nullptr;
  bool ready = false;
  UINT listen = 0;
  // Atomic because the window's thread counts while the test's thread reads.
  std::atomic<int> received{0};

  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    // Messages sent during CreateWindowExW arrive before the user data is set, so self is still
    // null then. A listen of 0 means nothing is counted.
    if (self != nullptr && self->listen != 0 && msg == self->listen) {
      ++self->received;
      return 0;
    }
    if (msg == WM_CLOSE) {
      DestroyWindow(h);
      return 0;
    }
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(h, msg, w, l);
  }
};

OwnWindow::OwnWindow(const std::string& title, bool visible, const std::string& listen_for)
    : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  if (!listen_for.empty()) impl->listen = RegisterWindowMessageW(wide(listen_for).c_str());
  const std::wstring wtitle = wide(title);
  // Windows delivers a window's messages to the thread that created it, so creation and message
  // loop share this thread.
  impl->thread = std::thread([impl, wtitle, visible] {
    // A window class can be registered once per process; the static makes later windows reuse it.
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = Impl::proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"TrameloWineOwnWindow";
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    HWND h = CreateWindowExW(0, L"TrameloWineOwnWindow", wtitle.c_str(),
                             WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), 10, 10, 400, 300,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
    {
      std::lock_guard lock(impl->mutex);
      impl->hwnd = h;
      impl->ready = true;
    }
    impl->cv.notify_all();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  });
  std::unique_lock lock(impl->mutex);
  // Returns once hwnd is stored, so hwnd() is usable right after construction.
  impl->cv.wait(lock, [impl] { return impl->ready; });
}

OwnWindow::~OwnWindow() {
  // DestroyWindow works only on the owning thread, hence a posted WM_CLOSE: it leads to
  // WM_DESTROY, then PostQuitMessage, which ends the loop and lets the join return.
  PostMessageW(impl_->hwnd, WM_CLOSE, 0, 0);
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint64_t OwnWindow::hwnd() const {
  return reinterpret_cast<std::uint64_t>(impl_->hwnd);
}

int OwnWindow::received() const { return impl_->received.load(); }

}  // namespace tramelo::wine
