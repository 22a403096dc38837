#include "core/patterns/pds_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "platform/text.h"
#include "platform/utf32.h"

namespace tramelo::core {

namespace {

constexpr std::size_t VALUE_WINDOW = 100;      // bytes read after a label
constexpr std::size_t TYPE_WINDOW = 500;       // bytes searched after "START"
constexpr std::size_t TYPE_TEXT_WINDOW = 20;   // bytes of one identifier candidate
constexpr std::size_t MACHINE_WIDTH_AT = 34;   // from the "MACHINE" text
constexpr std::size_t MACHINE_GAUGE_AT = 38;

std::string utf16le_bytes(std::string_view utf8) {
  const std::u16string u = platform::to_u16(utf8);
  std::string out;
  out.reserve(u.size() * 2);
  for (char16_t c : u) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

std::uint8_t byte_at(std::string_view d, std::size_t i) { return static_cast<std::uint8_t>(d[i]); }

bool unit_is(std::string_view d, std::size_t i, std::uint8_t a, std::uint8_t b) {
  return byte_at(d, i) == a && byte_at(d, i + 1) == b;
}

// The start of the next field's framing, or padding.
bool is_stop_unit(std::string_view d, std::size_t i) {
  return unit_is(d, i, 0xFF, 0xFE) || unit_is(d, i, 0x00, 0x00);
}

bool is_crlf_at(std::string_view d, std::size_t i) {
  return i + 4 <= d.size() && unit_is(d, i, 0x0D, 0x00) && unit_is(d, i + 2, 0x0A, 0x00);
}

std::uint32_t u32_at(std::string_view d, std::size_t i) {
  return static_cast<std::uint32_t>(byte_at(d, i)) |
         static_cast<std::uint32_t>(byte_at(d, i + 1)) << 8 |
         static_cast<std::uint32_t>(byte_at(d, i + 2)) << 16 |
         static_cast<std::uint32_t>(byte_at(d, i + 3)) << 24;
}

// Strict UTF-16LE: an unpaired surrogate fails the whole text.
std::optional<std::u32string> decode_utf16le(std::string_view units) {
  std::u32string out;
  out.reserve(units.size() / 2);
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    const char32_t c = static_cast<char32_t>(byte_at(units, i) | byte_at(units, i + 1) << 8);
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 3 >= units.size()) return std::nullopt;
      const char32_t lo = static_cast<char32_t>(byte_at(units, i + 2) | byte_at(units, i + 3) << 8);
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      out += 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    } else {
      out += c;
    }
  }
  return out;
}


// White space as Unicode counts it (including the information separators
// U+001C..U+001F and the ideographic space the CAD's Chinese texts use).
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string trim32(std::u32string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return std::u32string(s.substr(b, e - b));
}

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The value after a label: UTF-16 units up to the next field's framing or
// padding, at most 50 units, never past the end of the stream.
std::string read_value(std::string_view data, std::size_t start) {
  const std::size_t limit = std::min(data.size(), start + VALUE_WINDOW);
  std::size_t end = start;
  while (end + 2 <= limit && !is_stop_unit(data, end)) end += 2;
  auto decoded = decode_utf16le(data.substr(start, end - start));
  if (!decoded) return {};
  std::u32string v = trim32(*decoded);
  if (!v.empty() && (v.front() == U':' || v.front() == U'\uFF1A')) v = trim32(v.substr(1));
  std::erase_if(v, [](char32_t c) { return c < 0x20; });
  return platform::u32_to_utf8(v);
}

// The leftmost run of digits directly followed by `unit` ("针", "英寸").
std::optional<std::string> digits_before(const std::string& text, std::u32string_view unit) {
  const std::u16string u16 = platform::to_u16(text);
  std::u32string s;
  for (char16_t c : u16) s += static_cast<char32_t>(c);  // the units searched are all BMP
  for (std::size_t pos = s.find(unit); pos != std::u32string::npos; pos = s.find(unit, pos + 1)) {
    std::size_t b = pos;
    while (b > 0 && is_digit(s[b - 1])) --b;
    if (b < pos) return platform::u32_to_utf8(std::u32string_view(s).substr(b, pos - b));
  }
  return std::nullopt;
}

bool absent_or_empty(const PdsRecord& r, std::string_view key) {
  const auto v = r.get(key);
  return !v || v->empty();
}

std::optional<std::vector<std::uint8_t>> read_contents(const std::string& path) {
  return read_pds_contents(path);
}

// The size is checked without opening the file; the signature is checked by
// the shim's reader, which reads nothing more of a file that lacks it and
// opens it the way the CAD's own save tolerates.
bool size_fits(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(platform::u8path(path), ec);
  return !ec && size >= 8 && size <= MAX_PDS_FILE_BYTES;
}

// While the CAD writes the pattern it has loaded it may hold the file alone
// for a moment; a reader meeting that waits and tries again, so a file the
// CAD is saving is not taken for unreadable (or unsaved).
constexpr int SHARED_READ_ATTEMPTS = 8;
constexpr double FIRST_RETRY_DELAY = 0.05;  // doubled each time, at most 1 s

std::string_view view(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct LabelRow {
  const char* key;
  const char* label;
};

// Extraction order; "宽度_备用" is a working key removed before returning.
constexpr LabelRow LABEL_ROWS[] = {
    {"路径", "路径"},
    {"机器类型", "机器类型"},
    {"宽度(英寸)", "宽度(英寸)"},
    {"针/寸", "针/寸"},
    {"纱嘴(左)", "纱嘴(左)"},
    {"纱嘴(右)", "纱嘴(右)"},
    {"机头总针数", "机头总针数"},
    {"机头总行数", "机头总行数"},
    {"花样总行数", "花样总行数"},
    {"花样宽度", "花样宽度"},
    {"宽度_备用", "宽度:"},
    {"编织效率", "编织效率"},
    {"编织时间(高速)", "(高速)"},
    {"编织时间(中速)", "(中速)"},
    {"编织时间(低速)", "(低速)"},
    {"编织时间(自动)", "(自动)"},
    {"纱嘴停放点", "纱嘴停放点"},
    {"速度", "速度:"},
    {"度目", "度目:"},
    {"罗拉", "罗拉:"},
    {"最大摇床计数", "最大摇床计数"},
    {"编译时间", "编译时间"},
    {"编译耗时", "编译耗时"},
};

// A needle in UTF-16LE bytes, found by scanning for its least common byte.
// The stream is mostly text (where 00 bytes are everywhere) and picture
// bytes; a scan for a needle's first byte would stop at nearly every byte
// for a label such as "最大摇床计数", whose first byte is 00.
class Finder {
 public:
  explicit Finder(std::string_view utf8) : needle_(utf16le_bytes(utf8)) {
    int best = 1000;
    for (std::size_t i = 0; i < needle_.size(); ++i) {
      const int r = rarity_rank(static_cast<std::uint8_t>(needle_[i]));
      if (r <= best) {
        best = r;
        anchor_ = i;
      }
    }
  }

  std::size_t size() const { return needle_.size(); }
  // The first hit at or after `from`, or npos.
  std::size_t find(std::string_view data, std::size_t from = 0) const {
    const std::size_t m = needle_.size();
    if (m == 0 || from > data.size() || data.size() - from < m) return std::string_view::npos;
    const char* base = data.data();
    const char key = needle_[anchor_];
    std::size_t pos = from + anchor_;
    const std::size_t last = data.size() - m + anchor_;
    while (pos <= last) {
      const void* hit = std::memchr(base + pos, key, last - pos + 1);
      if (!hit) break;
      const std::size_t h = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
      if (std::memcmp(base + h - anchor_, needle_.data(), m) == 0) return h - anchor_;
      pos = h + 1;
    }
    return std::string_view::npos;
  }

 private:
  // Lower is rarer in a CAD stream: zero bytes pad every ASCII character,
  // FF FE frames every field, ASCII fills the texts.
  static int rarity_rank(std::uint8_t b) {
    if (b == 0x00) return 3;
    if (b == 0xFF || b == 0xFE) return 2;
    if (b >= 0x20 && b < 0x80) return 1;
    return 0;
  }

  std::string needle_;
  std::size_t anchor_ = 0;
};

struct EncodedLabels {
  std::vector<std::unique_ptr<Finder>> labels;  // in LABEL_ROWS order
  Finder machine{"MACHINE"};
  Finder start{"START"};
  std::vector<std::unique_ptr<Finder>> type_ids;  // in MACHINE_TYPES order
  EncodedLabels() {
    for (const auto& row : LABEL_ROWS) labels.push_back(std::make_unique<Finder>(row.label));
    for (const auto& t : MACHINE_TYPES) type_ids.push_back(std::make_unique<Finder>(t.id));
  }
};

const EncodedLabels& encoded() {
  static const EncodedLabels e;
  return e;
}

bool is_multi_value(std::string_view key) { return key == "纱嘴(左)" || key == "纱嘴(右)"; }

}  // namespace

std::optional<std::string_view> machine_type_description(std::string_view id) {
  for (const auto& t : MACHINE_TYPES)
    if (t.id == id) return t.description;
  return std::nullopt;
}

// ---- PdsRecord ----

bool PdsRecord::contains(std::string_view key) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
}

PdsRecord::Value PdsRecord::get(std::string_view key) const {
  for (const auto& e : entries_)
    if (e.first == key) return e.second;
  return std::nullopt;
}

void PdsRecord::set(std::string_view key, Value value) {
  for (auto& e : entries_)
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  entries_.emplace_back(std::string(key), std::move(value));
}

void PdsRecord::erase(std::string_view key) {
  std::erase_if(entries_, [&](const Entry& e) { return e.first == key; });
}

// ---- scanning ----

std::vector<std::size_t> search_string(std::string_view data, std::string_view text) {
  const std::string needle = utf16le_bytes(text);
  std::vector<std::size_t> hits;
  if (needle.empty()) return hits;
  for (std::size_t pos = data.find(needle); pos != std::string_view::npos;
       pos = data.find(needle, pos + 1))
    hits.push_back(pos);
  return hits;
}

std::vector<std::size_t> search_string(const std::vector<std::uint8_t>& data,
                                       std::string_view text) {
  return search_string(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), text);
}

namespace detail {

std::optional<std::string> machine_type_from_contents(std::string_view data) {
  const auto& enc = encoded();
  // After "START", on the text's own alignment.
  if (const std::size_t s = enc.start.find(data); s != std::string_view::npos) {
    const std::size_t e = std::min(data.size(), s + TYPE_WINDOW);
    for (std::size_t i = s; i + 2 < e; i += 2) {
      if (!unit_is(data, i, 'H', 0x00)) continue;
      const std::size_t limit = std::min(data.size(), i + TYPE_TEXT_WINDOW);
      std::size_t end = i;
      while (end + 2 <= limit && !is_stop_unit(data, end) && !is_crlf_at(data, end)) end += 2;
      const auto decoded = decode_utf16le(data.substr(i, end - i));
      if (!decoded) continue;
      const std::string text = platform::u32_to_utf8(trim32(*decoded));
      for (const auto& t : MACHINE_TYPES)
        if (t.id == text) return std::string(t.id);
    }
  }
  // Anywhere: the first occurrence of each identifier, in table order, when
  // what follows it ends the text.
  for (std::size_t k = 0; k < MACHINE_TYPES.size(); ++k) {
    const std::size_t pos = enc.type_ids[k]->find(data);
    if (pos == std::string_view::npos) continue;
    const std::size_t after = pos + enc.type_ids[k]->size();
    const bool qualifies = after + 1 >= data.size() || is_stop_unit(data, after) ||
                           is_crlf_at(data, after);
    if (qualifies) return std::string(MACHINE_TYPES[k].id);
  }
  return std::nullopt;
}

MachineInfo machine_info_from_contents(std::string_view data) {
  MachineInfo info;
  info.type = machine_type_from_contents(data);
  const std::size_t m = encoded().machine.find(data);
  if (m != std::string_view::npos) {
    if (m + MACHINE_GAUGE_AT <= data.size()) info.width = u32_at(data, m + MACHINE_WIDTH_AT);
    if (m + MACHINE_GAUGE_AT + 4 <= data.size()) info.needle = u32_at(data, m + MACHINE_GAUGE_AT);
  }
  return info;
}

PdsRecord record_from_contents(std::string_view data, const std::string& file_name) {
  const auto& enc = encoded();
  PdsRecord r;
  r.set("文件名", file_name);

  for (std::size_t k = 0; k < std::size(LABEL_ROWS); ++k) {
    const std::string_view key = LABEL_ROWS[k].key;
    const Finder& label = *enc.labels[k];
    std::size_t pos = label.find(data);
    if (pos == std::string_view::npos) {
      r.set(key, std::nullopt);
      continue;
    }
    if (is_multi_value(key)) {
      std::vector<std::string> seen;
      for (; pos != std::string_view::npos; pos = label.find(data, pos + 1)) {
        std::string v = read_value(data, pos + label.size());
        if (!v.empty() && std::find(seen.begin(), seen.end(), v) == seen.end())
          seen.push_back(std::move(v));
      }
      std::string joined;
      for (const auto& v : seen) joined += (joined.empty() ? "" : ",") + v;
      r.set(key, seen.empty() ? PdsRecord::Value{} : PdsRecord::Value{joined});
    } else {
      std::string v = read_value(data, pos + label.size());
      r.set(key, v.empty() ? PdsRecord::Value{} : PdsRecord::Value{std::move(v)});
    }
  }

  // Knitting times the CAD stores as hhmmss digits.
  for (const char* key : {"编织时间(高速)", "编织时间(中速)", "编织时间(低速)", "编织时间(自动)"}) {
    const auto v = r.get(key);
    if (!v) continue;
    const std::u16string u = platform::to_u16(*v);
    if (u.size() >= 6 && std::all_of(u.begin(), u.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
      r.set(key, v->substr(0, 2) + ":" + v->substr(2, 2) + ":" + v->substr(4, 2));
  }

  if (const auto v = r.get("纱嘴停放点")) {
    const std::string t = platform::trim(*v);
    if (t == ":" || t == "：") r.set("纱嘴停放点", std::string());
  }

  if (absent_or_empty(r, "花样宽度")) {
    if (auto spare = r.get("宽度_备用")) r.set("花样宽度", std::move(spare));
  }
  r.erase("宽度_备用");

  if (absent_or_empty(r, "花样宽度") && data.size() >= 46) {
    const unsigned w = byte_at(data, 42) | byte_at(data, 43) << 8;
    if (w >= 100 && w <= 2000) r.set("花样宽度", std::to_string(w));
  }

  if (const std::size_t m = enc.machine.find(data); m != std::string_view::npos) {
    // Only the low bytes of the block's numbers, range-checked: labelled
    // texts are preferred, the block is a fallback.
    if (absent_or_empty(r, "宽度(英寸)") && m + MACHINE_WIDTH_AT < data.size()) {
      const unsigned w = byte_at(data, m + MACHINE_WIDTH_AT);
      if (w >= 10 && w <= 120) r.set("宽度(英寸)", std::to_string(w));
    }
    if (absent_or_empty(r, "针/寸") && m + MACHINE_GAUGE_AT < data.size()) {
      const unsigned g = byte_at(data, m + MACHINE_GAUGE_AT);
      if (g >= 3 && g <= 20) r.set("针/寸", std::to_string(g));
    }
  }

  if (const auto id = machine_type_from_contents(data)) {
    r.set("机型标识", *id);
    r.set("标准机型描述", std::string(*machine_type_description(*id)));
  }

  const std::string type_text = r.get("机器类型").value_or("");
  if (absent_or_empty(r, "针/寸")) {
    if (auto d = digits_before(type_text, U"针")) r.set("针/寸", std::move(d));
  }
  if (absent_or_empty(r, "宽度(英寸)")) {
    if (auto d = digits_before(type_text, U"英寸")) r.set("宽度(英寸)", std::move(d));
  }
  return r;
}

}  // namespace detail

// ---- file readers ----

std::optional<std::vector<std::uint8_t>> read_pds_contents(const std::string& path) {
  if (!size_fits(path)) return std::nullopt;
  auto& p = platform::current();
  double delay = FIRST_RETRY_DELAY;
  for (int attempt = 1;; ++attempt) {
    auto data = p.read_root_stream(path, "Contents");
    if (data || attempt == SHARED_READ_ATTEMPTS ||
        p.last_error() != platform::ERROR_SHARING_VIOLATION)
      return data;
    p.clock().sleep(delay);
    delay = std::min(delay * 2, 1.0);
  }
}

std::optional<std::string> get_pds_machine_type(const std::string& path) {
  const auto data = read_contents(path);
  if (!data) return std::nullopt;
  return detail::machine_type_from_contents(view(*data));
}

MachineInfo get_pds_machine_info(const std::string& path) {
  const auto data = read_contents(path);
  if (!data) return {};
  return detail::machine_info_from_contents(view(*data));
}

std::optional<PdsRecord> parse_single_pds(const std::string& path) {
  std::error_code ec;
  const auto p = platform::u8path(path);
  if (!std::filesystem::exists(p, ec)) return std::nullopt;
  const auto data = read_contents(path);
  if (!data) return std::nullopt;
  return detail::record_from_contents(view(*data), platform::path_u8(p.filename()));
}

}  // namespace tramelo::core
