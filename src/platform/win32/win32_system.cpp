// Drives, file replacement, data protection, shell and known folders.
#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/compound_file.h"
#include "platform/md5.h"
#include "platform/proxy_config.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_util.h"

#include <windows.h>
#include <dpapi.h>
#include <winhttp.h>
#include <shellapi.h>
#include <shlobj.h>

namespace tramelo::platform::win32 {

namespace fs = std::filesystem;

// Connects the platform interface to the Windows API for drives, file moves, data protection,
// shell launches and well-known folders. Text enters and leaves as UTF-8 and is converted to
// UTF-16 around the system calls. The folder lookups share one helper whose empty result sends
// their callers to a fallback. Failures come back as an empty value, false or a fallback path;
// file replacement also hands its caller a message, and the stream reader leaves its code in the
// thread's last error. Buffers that Windows allocates are copied into standard containers and then
// freed here.
std::string error_text(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  // System messages end in a line break, which trim removes. A code without a message gives n ==
  // 0, so the result is the bare number, such as "error 5" instead of "error 5: Access is denied."
  std::string text = n ? trim(utf8(std::wstring_view(buf, n))) : std::string();
  if (buf) LocalFree(buf);
  return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

namespace {

// Returns an empty string on failure, which home_dir, desktop_dir and fonts_dir take as the signal
// to use their fallbacks.
std::string folder_path(int csidl) {
  wchar_t buf[MAX_PATH];
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf) != S_OK) return {};
  return utf8(buf);
}

// ShellExecuteEx may hand the request to shell extensions, which want COM on
// the calling thread; background tasks have not set it up.
struct ComScope {
  // A thread already set up for another COM model makes this fail with RPC_E_CHANGED_MODE; the
  // scope then leaves that setup alone.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ~ComScope() {
    // S_FALSE, meaning COM was already initialised on this thread, also counts as success and must
    // be balanced. After a failed call there is nothing to undo, and uninitialising would take
    // away someone else's reference.
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

bool is_directory(const std::string& path) {
  std::error_code ec;
  // The error_code overload keeps a missing or unreachable path from throwing; it simply yields
  // false.
  return !path.empty() && fs::is_directory(u8path(path), ec);
}

}  // namespace

Win32Platform::Win32Platform() : clock_(make_real_clock()) {}
Win32Platform::~Win32Platform() = default;

std::vector<char> Win32Platform::logical_drives() {
  std::vector<char> out;
  // Bit 0 stands for A, bit 1 for B and so on: a mask of 0xC gives C and D. A failed call returns
  // 0 and so an empty list.
  const DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i)
    if (mask & (1u << i)) out.push_back(static_cast<char>('A' + i));
  return out;
}

DriveType Win32Platform::drive_type(char letter) {
  // The root needs its trailing backslash, as in "C:\", and the array supplies its own terminator.
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  switch (GetDriveTypeW(root)) {
    case DRIVE_NO_ROOT_DIR: return DriveType::NoRootDir;
    case DRIVE_REMOVABLE: return DriveType::Removable;
    case DRIVE_FIXED: return DriveType::Fixed;
    case DRIVE_REMOTE: return DriveType::Remote;
    case DRIVE_CDROM: return DriveType::CdRom;
    case DRIVE_RAMDISK: return DriveType::RamDisk;
    default: return DriveType::Unknown;
  }
}

// The explicit UTF-8 conversion matters on Windows, where a path built from a plain narrow string
// is read in the ANSI code page.
fs::path Win32Platform::native_path(std::string_view path) { return u8path(path); }

// Returns true once the move succeeds; error is written just on the failing paths, so its old
// content survives a success.
bool Win32Platform::replace_file(const std::string& from, const std::string& to,
                                 std::string& error) {
  const std::wstring f = wide(from);
  const std::wstring t = wide(to);
  // A virus scanner or indexer may hold a new or replaced file for several
  // seconds: sharing conflicts are retried with a growing pause, about eight
  // seconds in all. A read-only target also answers "access denied", but
  // waiting never helps there, so it fails at once.
  constexpr DWORD FIRST_PAUSE_MS = 50;
  constexpr DWORD LONGEST_PAUSE_MS = 1000;
  constexpr DWORD TOTAL_WAIT_MS = 8000;
  // Windows refuses to replace a read-only file; Wine does not, so the
  // attribute is checked first and both behave the same.
  const DWORD target_attrs = GetFileAttributesW(t.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so a target that does not exist yet would look
  // read-only without the first test.
  if (target_attrs != INVALID_FILE_ATTRIBUTES && (target_attrs & FILE_ATTRIBUTE_READONLY) != 0) {
    error = error_text(ERROR_ACCESS_DENIED);
    return false;
  }
  DWORD pause = FIRST_PAUSE_MS;
  DWORD waited = 0;
  for (;;) {
    if (MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    // Read at once, because the attribute query below may overwrite the thread's last error.
    const DWORD code = GetLastError();
    bool transient = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
                     code == ERROR_LOCK_VIOLATION;
    // The target may have turned read-only since the first check, and a directory passes that
    // check; neither is cured by waiting.
    if (code == ERROR_ACCESS_DENIED) {
      const DWORD attrs = GetFileAttributesW(t.c_str());
      if (attrs != INVALID_FILE_ATTRIBUTES &&
          (attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        transient = false;
    }
    // The limit is tested before sleeping, so the last pause may overrun it: the waits add up to
    // 50, 150, 350, 750, 1550 and on to 7550, then 8550 ms, after which a thirteenth attempt
    // decides.
    if (!transient || waited >= TOTAL_WAIT_MS) {
      error = error_text(code);
      return false;
    }
    Sleep(pause);
    waited += pause;
    pause = std::min(pause * 2, LONGEST_PAUSE_MS);
  }
}

std::optional<std::string> Win32Platform::protect_data(std::string_view plain) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  // No extra entropy is passed, and unprotect_data passes none either; the two calls must agree or
  // sealed data cannot be opened. With UI forbidden, a case that would need a prompt fails
  // instead.
  if (!CryptProtectData(&in, L"", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return sealed;
}

// The proxy of the user's Internet settings. A configuration script or
// automatic detection is not evaluated here: the connection then goes direct.
std::string Win32Platform::system_proxy(std::string_view url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG cfg{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&cfg)) return {};
  const std::string proxy = cfg.lpszProxy ? utf8(cfg.lpszProxy) : std::string();
  const std::string bypass = cfg.lpszProxyBypass ? utf8(cfg.lpszProxyBypass) : std::string();
  // These strings belong to the caller and are released with GlobalFree, after the copies above
  // have been made. The script address is freed too, although it is not used.
  for (LPWSTR p : {cfg.lpszAutoConfigUrl, cfg.lpszProxy, cfg.lpszProxyBypass})
    if (p) GlobalFree(p);
  return pick_proxy(proxy, bypass, url);
}

std::optional<std::string> Win32Platform::unprotect_data(std::string_view sealed) {
  DATA_BLOB in{static_cast<DWORD>(sealed.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
    return std::nullopt;
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // Wipes the decrypted bytes before the block returns to the heap; a plain memset ahead of a free
  // could be optimised away. The returned string still holds the plain text.
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return plain;
}

bool Win32Platform::shell_open(const std::string& path) {
  ComScope com;
  const std::wstring file = wide(path);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Makes the call finish its work before returning, since this thread may have no message loop
  // and com is torn down right afterwards.
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info);
}

bool Win32Platform::explorer_select(const std::string& path) {
  // Windows paths cannot hold a double quote; one here could only be an
  // attempt to end the argument early.
  if (path.find('"') != std::string::npos) return false;
  wchar_t windir[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windir, MAX_PATH);
  // A result of MAX_PATH or more is the size needed, not a length written, so the buffer must not
  // be used then.
  if (n == 0 || n >= MAX_PATH) return false;
  const std::wstring explorer = std::wstring(windir, n) + L"\\explorer.exe";
  // The quotes keep a path with spaces or commas in one piece, as in /select,"C:\my files\a.png".
  const std::wstring params = L"/select,\"" + wide(path) + L"\"";
  ComScope com;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = explorer.c_str();
  info.lpParameters = params.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info);
}

std::string Win32Platform::home_dir() {
  std::string home = folder_path(CSIDL_PROFILE);
  if (home.empty()) home = get_env("USERPROFILE").value_or("C:\\");
  return home;
}

std::string Win32Platform::desktop_dir() {
  const std::string desk = folder_path(CSIDL_DESKTOPDIRECTORY);
  // A redirected desktop may point at a folder that is gone, so its existence is checked before it
  // is preferred to the home folder.
  return is_directory(desk) ? desk : home_dir();
}

std::string Win32Platform::temp_dir() {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return "C:\\Windows\\Temp";
  std::wstring p(buf, n);
  // "C:\Temp\" becomes "C:\Temp", but the three characters of "C:\" stay: a bare "C:" would mean
  // the current directory on that drive.
  if (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
  return utf8(p);
}

std::string Win32Platform::app_dir() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return path_u8(fs::current_path());
    // A result equal to the buffer size means the path was cut off, so the buffer doubles, 260 to
    // 520 and so on, until the path fits with its terminator.
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  return path_u8(fs::path(buf).parent_path());
}

std::optional<std::string> Win32Platform::get_env(std::string_view name) {
  const std::wstring n = wide(name);
  // Cleared so that a stale ERROR_ENVVAR_NOT_FOUND cannot make an existing variable look unset.
  SetLastError(0);
  DWORD size = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // The size query counts the terminator, the second call does not: "abc" gives 4, then 3. A set
  // but empty variable gives 1, then 0, and returns an empty string rather than nullopt.
  std::wstring buf(size, L'\0');
  const DWORD got = GetEnvironmentVariableW(n.c_str(), buf.data(), size);
  // Also covers a variable that another thread removed or lengthened between the two calls.
  if (got == 0 || got >= size) return std::string();
  buf.resize(got);
  return utf8(buf);
}

std::string Win32Platform::fonts_dir() {
  const std::string fonts = folder_path(CSIDL_FONTS);
  if (!fonts.empty()) return fonts;
  return get_env("WINDIR").value_or("C:\\Windows") + "\\Fonts";
}

std::optional<std::vector<std::uint8_t>> Win32Platform::read_root_stream(const std::string& path,
                                                                         std::string_view name) {
  std::uint32_t error = ERROR_SUCCESS;
  auto out = detail::read_compound_stream(path, name, &error);
  // Set after the read, so that last_error() reports this outcome and not a leftover code. The
  // test is for presence: an empty stream still counts as success.
  SetLastError(out ? ERROR_SUCCESS : error);
  return out;
}

bool Win32Platform::write_compound_file(
    const std::string& path,
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& streams) {
  return detail::write_compound_file(path, streams);
}

std::string Win32Platform::md5_hex(const void* data, std::size_t size) {
  return detail::md5_hex(data, size);
}

}  // namespace tramelo::platform::win32
