// Compound files on Windows through ole32 structured storage.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>

#include "platform/compound_file.h"
#include "platform/text.h"

namespace tramelo::platform::detail {

namespace {

// COM for the calling thread, for the duration of one call. A thread that is
// already in another apartment keeps it.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** out() { return &p_; }
  void** out_void() { return reinterpret_cast<void**>(&p_); }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

std::wstring wide(std::string_view utf8) {
  const std::u16string u = to_u16(utf8);
  return std::wstring(u.begin(), u.end());
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// A temporary file deleted when it goes out of scope.
class TempCopy {
 public:
  ~TempCopy() {
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  // Copies `source` with the widest sharing, so a file another program holds
  // open for writing can still be read.
  bool make(const std::wstring& source) {
    Handle in(CreateFileW(source.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.valid()) return false;
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH || !GetTempFileNameW(dir, L"pds", 0, name)) return false;
    path_ = name;
    Handle out(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY, nullptr));
    if (!out.valid()) return false;
    char buf[64 * 1024];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(in.get(), buf, sizeof buf, &got, nullptr)) return false;
      if (got == 0) return true;
      DWORD put = 0;
      if (!WriteFile(out.get(), buf, got, &put, nullptr) || put != got) return false;
    }
  }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

HRESULT open_read_only(const std::wstring& path, IStorage** storage) {
  HRESULT hr = StgOpenStorageEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, STGFMT_STORAGE, 0,
                                nullptr, nullptr, IID_PPV_ARGS(storage));
  if (hr == STG_E_SHAREVIOLATION || hr == STG_E_LOCKVIOLATION) {
    hr = StgOpenStorageEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED,
                          STGFMT_STORAGE, 0, nullptr, nullptr, IID_PPV_ARGS(storage));
  }
  return hr;
}

bool is_sharing_refusal(HRESULT hr) {
  return hr == STG_E_SHAREVIOLATION || hr == STG_E_LOCKVIOLATION ||
         hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) ||
         hr == HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION) || hr == STG_E_ACCESSDENIED;
}

// Calls `use` with the root storage of the file, read-only. The CAD may hold
// a pattern open for writing and refuse a shared read: then a temporary copy
// is read instead.
template <typename F>
auto with_root(const std::string& path, F use) -> decltype(use(static_cast<IStorage*>(nullptr))) {
  ComScope com;
  const std::wstring wpath = wide(path);
  ComPtr<IStorage> root;
  HRESULT hr = open_read_only(wpath, root.out());
  if (SUCCEEDED(hr)) return use(root.get());
  if (!is_sharing_refusal(hr)) return {};
  TempCopy copy;
  if (!copy.make(wpath)) return {};
  ComPtr<IStorage> copied;
  if (FAILED(open_read_only(copy.path(), copied.out()))) return {};
  return use(copied.get());
}

std::optional<std::vector<std::uint8_t>> read_stream(IStorage* storage, const wchar_t* name) {
  ComPtr<IStream> stream;
  if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.out())))
    return std::nullopt;
  STATSTG st{};
  if (FAILED(stream->Stat(&st, STATFLAG_NONAME))) return std::nullopt;
  if (st.cbSize.QuadPart > static_cast<ULONGLONG>(0x7FFFFFFF)) return std::nullopt;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(st.cbSize.QuadPart));
  std::size_t done = 0;
  while (done < out.size()) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(out.data() + done, static_cast<ULONG>(out.size() - done), &got);
    if (FAILED(hr) || got == 0) return std::nullopt;
    done += got;
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_compound_stream(const std::string& path,
                                                              std::string_view name) {
  const std::wstring wname = wide(name);
  return with_root(path, [&](IStorage* root) { return read_stream(root, wname.c_str()); });
}

std::optional<CompoundStreams> read_compound_streams(const std::string& path) {
  return with_root(path, [](IStorage* root) -> std::optional<CompoundStreams> {
    ComPtr<IEnumSTATSTG> items;
    if (FAILED(root->EnumElements(0, nullptr, 0, items.out()))) return std::nullopt;
    CompoundStreams out;
    STATSTG st{};
    ULONG fetched = 0;
    while (items->Next(1, &st, &fetched) == S_OK && fetched == 1) {
      std::wstring name = st.pwcsName ? st.pwcsName : L"";
      CoTaskMemFree(st.pwcsName);
      if (st.type != STGTY_STREAM) continue;
      auto bytes = read_stream(root, name.c_str());
      if (!bytes) return std::nullopt;
      out.emplace_back(to_u8(std::u16string(name.begin(), name.end())), std::move(*bytes));
    }
    return out;
  });
}

bool write_compound_file(const std::string& path, const CompoundStreams& streams) {
  ComScope com;
  const std::wstring target = wide(path);
  // Written whole under a temporary name beside the target, then moved over
  // it, so a reader never meets half a file.
  const std::wstring temp = target + L".tmp~";
  bool ok = false;
  {
    ComPtr<IStorage> root;
    if (SUCCEEDED(StgCreateStorageEx(temp.c_str(),
                                     STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                     STGFMT_STORAGE, 0, nullptr, nullptr, IID_PPV_ARGS(root.out())))) {
      ok = true;
      for (const auto& [name, bytes] : streams) {
        ComPtr<IStream> stream;
        if (FAILED(root->CreateStream(wide(name).c_str(),
                                      STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                      stream.out()))) {
          ok = false;
          break;
        }
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
          const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
          ULONG put = 0;
          if (FAILED(stream->Write(bytes.data() + done, chunk, &put)) || put == 0) ok = false;
          done += put;
        }
        if (!ok) break;
      }
      if (ok && FAILED(root->Commit(STGC_DEFAULT))) ok = false;
    }
  }
  if (ok) ok = MoveFileExW(temp.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

}  // namespace tramelo::platform::detail
