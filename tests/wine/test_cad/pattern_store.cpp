// Machine parameters inside the pattern file, through ole32 structured
// storage: the root stream "Contents" holds a "MACHINE" block (width at +34,
// needle pitch at +38, u32 little-endian, counted from the UTF-16 text) and
// after the text field "START" a field with the machine type identifier.
// Text fields are framed FF FE FF, a one-byte unit count, UTF-16LE text.
#include <objbase.h>

#include <cstring>
#include <vector>

#include "cad.h"

namespace hxpds {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns the byte offset of the first match. Each character is compared as two bytes, low byte
// first, and every offset is tried, odd ones too, because the text need not be aligned in the
// stream.
std::optional<std::size_t> find_utf16(const Bytes& data, const wchar_t* text) {
  Bytes needle;
  for (const wchar_t* c = text; *c != 0; ++c) {
    needle.push_back(static_cast<std::uint8_t>(*c & 0xFF));
    needle.push_back(static_cast<std::uint8_t>((*c >> 8) & 0xFF));
  }
  if (needle.size() > data.size()) return std::nullopt;
  for (std::size_t i = 0; i + needle.size() <= data.size(); ++i) {
    if (std::memcmp(data.data() + i, needle.data(), needle.size()) == 0) return i;
  }
  return std::nullopt;
}

// Does no range check: the caller must make sure that at + 4 does not exceed the size. The same
// holds for put_u32.
std::uint32_t get_u32(const Bytes& d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
         static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

// Lowest byte first: 300 is 0x12C and is stored as 2C 01 00 00.
void put_u32(Bytes& d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where the identifier field after "START" lies: offset of its count byte.
std::optional<std::size_t> type_field(const Bytes& d) {
  const auto start = find_utf16(d, L"START");
  if (!start) return std::nullopt;
  // "START" takes 10 bytes, and the next field must follow directly. With the text at offset 100,
  // the marker is at 110 to 112, the count byte at 113 and the identifier from 114; the result is
  // 113.
  const std::size_t at = *start + 10;
  if (at + 4 > d.size() || d[at] != 0xFF || d[at + 1] != 0xFE || d[at + 2] != 0xFF) {
    return std::nullopt;
  }
  // The whole text must lie inside the data, so callers can use the count without checking again.
  if (at + 4 + 2 * static_cast<std::size_t>(d[at + 3]) > d.size()) return std::nullopt;
  return at + 3;
}

// Another program may be reading the pattern at this very moment (the tool
// checks it right after asking for a save): a sharing conflict is waited out.
HRESULT open_storage(const std::wstring& path, DWORD mode, IStorage** storage) {
  HRESULT hr = E_FAIL;
  // Up to 40 tries with 25 ms between them, about a second in all, during which the calling thread
  // is blocked. Other errors end the loop at once.
  for (int attempt = 0; attempt < 40; ++attempt) {
    hr = StgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, storage);
    if (hr != STG_E_SHAREVIOLATION && hr != STG_E_LOCKVIOLATION) break;
    Sleep(25);
  }
  return hr;
}

std::optional<Bytes> read_contents(const std::wstring& path) {
  IStorage* storage = nullptr;
  if (FAILED(open_storage(path, STGM_READ | STGM_SHARE_DENY_WRITE, &storage))) {
    return std::nullopt;
  }
  std::optional<Bytes> result;
  IStream* stream = nullptr;
  // Structured storage requires a stream inside a storage to be opened with exclusive sharing,
  // even for reading.
  if (SUCCEEDED(storage->OpenStream(L"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                    &stream))) {
    STATSTG stat{};
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
      Bytes data(static_cast<std::size_t>(stat.cbSize.QuadPart));
      ULONG got = 0;
      // An empty stream is a valid result and needs no Read. A read that returns fewer bytes than
      // Stat announced counts as failure, so a later save never works from partial data.
      if (data.empty() || (SUCCEEDED(stream->Read(data.data(), static_cast<ULONG>(data.size()),
                                                  &got)) &&
                           got == data.size())) {
        result = std::move(data);
      }
    }
    stream->Release();
  }
  storage->Release();
  return result;
}

bool write_contents(const std::wstring& path, const Bytes& data) {
  IStorage* storage = nullptr;
  if (FAILED(open_storage(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &storage))) {
    return false;
  }
  bool ok = false;
  IStream* stream = nullptr;
  if (SUCCEEDED(storage->OpenStream(L"Contents", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                    0, &stream))) {
    ULARGE_INTEGER size{};
    size.QuadPart = data.size();
    LARGE_INTEGER zero{};
    ULONG written = 0;
    // The size is set first because the new data may be shorter than the old, whose tail would
    // otherwise remain. The chain stops at the first failure, and a short write counts as one.
    ok = SUCCEEDED(stream->SetSize(size)) && SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)) &&
         SUCCEEDED(stream->Write(data.data(), static_cast<ULONG>(data.size()), &written)) &&
         written == data.size() && SUCCEEDED(stream->Commit(STGC_DEFAULT));
    stream->Release();
  }
  ok = ok && SUCCEEDED(storage->Commit(STGC_DEFAULT));
  storage->Release();
  return ok;
}

}  // namespace

std::optional<MachineParams> read_machine_params(const std::wstring& path) {
  auto data = read_contents(path);
  if (!data) return std::nullopt;
  MachineParams p;
  // 42 is the end of the pitch value, 38 + 4. Without a complete block both numbers stay 0, and
  // the result still counts as read.
  if (auto m = find_utf16(*data, L"MACHINE"); m && *m + 42 <= data->size()) {
    p.width = get_u32(*data, *m + 34);
    p.pitch = get_u32(*data, *m + 38);
  }
  if (auto t = type_field(*data)) {
    const std::size_t n = (*data)[*t];
    for (std::size_t i = 0; i < n; ++i) {
      p.type += static_cast<wchar_t>((*data)[*t + 1 + 2 * i] | (*data)[*t + 2 + 2 * i] << 8);
    }
  }
  return p;
}

bool save_machine_params(const std::wstring& path, const MachineParams& params) {
  auto data = read_contents(path);
  if (!data) return false;
  Bytes& d = *data;
  if (auto m = find_utf16(d, L"MACHINE"); m && *m + 42 <= d.size()) {
    put_u32(d, *m + 34, params.width);
    put_u32(d, *m + 38, params.pitch);
  }
  // An empty type leaves the identifier in the pattern as it is; width and pitch are still
  // written.
  if (!params.type.empty()) {
    auto t = type_field(d);
    // The count is a single byte, so 255 characters is the limit. Returning here leaves the file
    // untouched, since the changes so far are only in memory.
    if (!t || params.type.size() > 255) return false;
    Bytes field{static_cast<std::uint8_t>(params.type.size())};
    for (wchar_t c : params.type) {
      field.push_back(static_cast<std::uint8_t>(c & 0xFF));
      field.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
    }
    // The field is replaced from its count byte on, and all that follows moves. Going from "H2-2"
    // to "H3" removes 1 + 8 bytes and inserts 1 + 4, so the stream shrinks by 4.
    const std::size_t old_end = *t + 1 + 2 * static_cast<std::size_t>(d[*t]);
    d.erase(d.begin() + static_cast<std::ptrdiff_t>(*t), d.begin() + static_cast<std::ptrdiff_t>(old_end));
    d.insert(d.begin() + static_cast<std::ptrdiff_t>(*t), field.begin(), field.end());
  }
  return write_contents(path, d);
}

}  // namespace hxpds
