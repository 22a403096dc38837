/*
 * Stores one string value under a registry key that must already exist, since the key is opened
 * and not created, in the 64-bit view.
 */
#include "platform/registry_write.h"

#include "platform/win32/win32_util.h"

#include <windows.h>

namespace tramelo::platform {

bool reg_set_string(RegRoot root, std::u16string_view key, std::u16string_view name,
                    std::u16string_view value) {
  using win32::wide;
  HKEY k = nullptr;
  const HKEY top = root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  if (RegOpenKeyExW(top, wide(key).c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &k) !=
      ERROR_SUCCESS)
    return false;
  const std::wstring n = wide(name);
  const std::wstring v = wide(value);
  // An empty name writes the key's default value. The size is in bytes and includes the
  // terminating NUL: "ab" gives (2 + 1) * 2 = 6.
  const LSTATUS st = RegSetValueExW(k, n.empty() ? nullptr : n.c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(v.c_str()),
                                    static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  return st == ERROR_SUCCESS;
}

}  // namespace tramelo::platform
