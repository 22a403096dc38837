// Compound files on Windows through ole32 structured storage.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <ole2.h>

#include <algorithm>
#include <cstring>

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

// The first eight bytes of every OLE compound file.
constexpr std::uint8_t SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Far above any pattern; the readers above the shim cap files lower still.
constexpr LONGLONG MAX_FILE_BYTES = 1LL << 30;

bool read_exactly(HANDLE file, std::uint8_t* into, std::size_t size, std::size_t& done) {
  done = 0;
  while (done < size) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 20));
    if (!ReadFile(file, into + done, want, &got, nullptr)) return false;
    if (got == 0) break;  // the file shrank meanwhile: keep what was there
    done += got;
  }
  return true;
}

// The whole file, read through a handle that lets every other party read,
// write, delete and rename it meanwhile: the CAD saves the pattern it has
// loaded while we look at it, and must never find the file held by us. The
// handle is closed before anything is parsed. `error` says why it failed.
std::optional<std::vector<std::uint8_t>> read_shared(const std::wstring& path, DWORD& error) {
  Handle in(CreateFileW(path.c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.valid()) {
    error = GetLastError();  // ERROR_SHARING_VIOLATION: the CAD holds it alone for now
    return std::nullopt;
  }
  error = ERROR_BAD_FORMAT;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(in.get(), &size) || size.QuadPart < static_cast<LONGLONG>(sizeof SIGNATURE) ||
      size.QuadPart > MAX_FILE_BYTES)
    return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
  std::size_t head = 0;
  if (!read_exactly(in.get(), bytes.data(), sizeof SIGNATURE, head) || head != sizeof SIGNATURE ||
      std::memcmp(bytes.data(), SIGNATURE, sizeof SIGNATURE) != 0)
    return std::nullopt;
  std::size_t rest = 0;
  if (!read_exactly(in.get(), bytes.data() + head, bytes.size() - head, rest)) {
    error = GetLastError();
    return std::nullopt;
  }
  bytes.resize(head + rest);
  return bytes;
}

// The root storage of a compound file held in memory, read-only.
HRESULT open_in_memory(const std::vector<std::uint8_t>& bytes, IStorage** storage) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!mem) return E_OUTOFMEMORY;
  void* p = GlobalLock(mem);
  if (!p) {
    GlobalFree(mem);
    return E_OUTOFMEMORY;
  }
  std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(mem);
  ComPtr<ILockBytes> lock_bytes;
  // The lock bytes own the memory from here (fDeleteOnRelease).
  HRESULT hr = CreateILockBytesOnHGlobal(mem, TRUE, lock_bytes.out());
  if (FAILED(hr)) {
    GlobalFree(mem);
    return hr;
  }
  // The storage keeps its own reference to the lock bytes.
  return StgOpenStorageOnILockBytes(lock_bytes.get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                    nullptr, 0, storage);
}

// Calls `use` with the root storage of the file, read-only, parsed from a
// copy in memory. `error` says why there was none.
template <typename F>
auto with_root(const std::string& path, DWORD& error, F use)
    -> decltype(use(static_cast<IStorage*>(nullptr))) {
  const auto bytes = read_shared(wide(path), error);
  if (!bytes) return {};
  ComScope com;
  ComPtr<IStorage> root;
  error = ERROR_BAD_FORMAT;
  if (FAILED(open_in_memory(*bytes, root.out()))) return {};
  return use(root.get());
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
                                                              std::string_view name,
                                                              std::uint32_t* error) {
  const std::wstring wname = wide(name);
  DWORD why = ERROR_SUCCESS;
  auto out = with_root(path, why, [&](IStorage* root) { return read_stream(root, wname.c_str()); });
  if (error) *error = out ? ERROR_SUCCESS : (why == ERROR_SUCCESS ? ERROR_BAD_FORMAT : why);
  return out;
}

std::optional<CompoundStreams> read_compound_streams(const std::string& path) {
  DWORD error = ERROR_SUCCESS;
  return with_root(path, error, [](IStorage* root) -> std::optional<CompoundStreams> {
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
