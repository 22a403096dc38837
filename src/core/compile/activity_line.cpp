/*
 * Reads one JSON object from a line in a single forward pass, picking out a few known members and
 * checking the rest without storing them. A cursor class consumes strings, numbers and whole
 * values; the parser looks up each key, then has the cursor either read the value or pass over it.
 * Texts stay as views into the line unless an escape forces a decoded copy. The first failed step
 * ends the parse, since the cursor isn't wound back.
 */
#include "core/compile/activity_line.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace tramelo::core {

namespace {

// Status to PdsName must stay together and last in this order: parse_activity_line subtracts
// Status from them to get the index of the scratch text, 0 to 3.
enum class Field { None, Ts, Size, Seconds, Status, Date, MachineType, PdsName };

Field field_of(std::string_view key) {
  if (key == "ts") return Field::Ts;
  if (key == "size") return Field::Size;
  if (key == "compile_seconds") return Field::Seconds;
  if (key == "status") return Field::Status;
  if (key == "date") return Field::Date;
  if (key == "machine_type") return Field::MachineType;
  if (key == "pds_name") return Field::PdsName;
  return Field::None;
}

// Encodes one code point, with the lead byte giving the length: U+00E9 becomes C3 A9. Surrogates
// must not arrive here; escape() joins a pair or refuses it first.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A cursor over text it doesn't own, so the text must outlive it. A method that returns false may
// have stopped midway, and the caller has to give up the line.
class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool at_end() const { return p_ == end_; }
  // Only valid when at_end() is false; there is no end check here.
  char peek() const { return *p_; }
  bool eat(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // A string at the current position ('"' expected). Its text goes to `view`
  // (into the line when nothing was escaped, else decoded into `scratch`);
  // both may be null to only check it.
  bool string(std::string_view* view, std::string* scratch) {
    if (!eat('"')) return false;
    const char* start = p_;
    bool escaped = false;
    if (scratch) scratch->clear();
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        // A caller that asks for `view` must pass `scratch` too, as an escaped string has nowhere
        // else to live. The view lasts until that scratch is next changed.
        if (view) *view = escaped ? std::string_view(*scratch) : std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        // The first escape moves what was read so far into the scratch; from then on each
        // character is appended. For ab\ncd the scratch gets "ab", then the newline, then "c" and
        // "d".
        if (!escaped && scratch) scratch->assign(start, static_cast<std::size_t>(p_ - start));
        escaped = true;
        if (!escape(scratch)) return false;
        continue;
      }
      const char* from = p_;
      if (c < 0x80) {
        ++p_;
      } else if (!utf8_sequence()) {
        return false;
      }
      if (escaped && scratch) scratch->append(from, static_cast<std::size_t>(p_ - from));
    }
    return false;
  }

  // A number at the current position; its value to `value` when given.
  bool number(double* value) {
    const char* start = p_;
    eat('-');
    if (p_ == end_) return false;
    const char* int_start = p_;
    // A leading zero ends the integer part, as JSON demands. In 012 the number stops after the 0,
    // and the caller then refuses the 1 where it expects a comma or a closing bracket.
    if (*p_ == '0') {
      ++p_;
    } else if (digit(*p_)) {
      while (p_ != end_ && digit(*p_)) ++p_;
    } else {
      return false;
    }
    const bool int_is_zero = p_ - int_start == 1 && *int_start == '0';
    const auto int_digits = p_ - int_start;
    long leading_fraction_zeros = 0;
    if (eat('.')) {
      if (p_ == end_ || !digit(*p_)) return false;
      const char* frac = p_;
      while (p_ != end_ && digit(*p_)) ++p_;
      while (frac != p_ && *frac == '0') ++frac, ++leading_fraction_zeros;
    }
    long exponent = 0;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool negative = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) {
        // Further digits are passed over once the exponent reaches 100000, so it can't exceed
        // 999999 or overflow, yet is still far outside what a double can hold.
        if (exponent < 100000) exponent = exponent * 10 + (*p_ - '0');
        ++p_;
      }
      if (negative) exponent = -exponent;
    }
    if (!value) return true;
    double v = 0;
    // from_chars ignores the locale, so a decimal comma setting can't change the result. It must
    // use up exactly the characters checked above.
    const auto r = std::from_chars(start, p_, v);
    if (r.ec == std::errc::result_out_of_range) {
      // Too small for a double reads as 0, as strtod gives it; too large is
      // refused (no JSON reader keeps an infinite number).
      const long magnitude = (int_is_zero ? -leading_fraction_zeros : static_cast<long>(int_digits)) + exponent;
      // The magnitude is the decimal place of the first nonzero digit. 1e400 gives 1 + 400 = 401
      // and is refused; 0.001e-400 gives -2 - 400 = -402 and reads as 0.
      if (magnitude > 0) return false;
      v = 0;
    } else if (r.ec != std::errc() || r.ptr != p_) {
      return false;
    }
    *value = v;
    return true;
  }

  // Any value, checked and passed over; nested containers without recursion.
  bool skip_value() {
    // Kept on the heap, so deep nesting can't exhaust the call stack. For {"a":[1,2]} it grows to
    // "{[" and shrinks again at "]" and "}"; the value is over once it is empty.
    std::vector<char> open;  // '{' or '[' for each container we are in
    for (;;) {
      skip_ws();
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '{' || c == '[') {
        ++p_;
        skip_ws();
        // An empty container is a finished value and falls through to the closing loop below,
        // without being pushed.
        if (!eat(c == '{' ? '}' : ']')) {  // not empty: its first element next
          open.push_back(c);
          if (c == '{' && !member_key()) return false;
          continue;
        }
      } else if (c == '"') {
        if (!string(nullptr, nullptr)) return false;
      } else if (c == '-' || digit(c)) {
        if (!number(nullptr)) return false;
      } else if (!literal("true") && !literal("false") && !literal("null")) {
        return false;
      }
      // After a value: close containers or go on to the next element.
      for (;;) {
        if (open.empty()) return true;
        skip_ws();
        if (eat(',')) {
          // An object needs another key after a comma, an array just a value. A trailing comma as
          // in [1,] fails, because the outer loop finds "]" where a value must start.
          if (open.back() == '{' && !member_key()) return false;
          break;
        }
        if (eat(open.back() == '{' ? '}' : ']')) {
          open.pop_back();
          continue;
        }
        return false;
      }
    }
  }

 private:
  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool literal(std::string_view word) {
    // The length is compared first so the view never reaches past the end of the line.
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  // `"key" :` inside an object being passed over.
  bool member_key() {
    skip_ws();
    if (p_ == end_ || *p_ != '"' || !string(nullptr, nullptr)) return false;
    skip_ws();
    return eat(':');
  }

  // Reads four hex digits, 00e9 giving 233, and moves on only when all four are good; -1 can't be
  // mistaken for a value.
  int hex4() {
    if (end_ - p_ < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = p_[i];
      int d;
      if (h >= '0' && h <= '9') d = h - '0';
      else if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
      else return -1;
      v = v * 16 + d;
    }
    p_ += 4;
    return v;
  }

  // After a backslash; appends the character to `out` when given.
  bool escape(std::string* out) {
    ++p_;  // the backslash
    if (p_ == end_) return false;
    const char e = *p_++;
    char plain = 0;
    switch (e) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        const int hi = hex4();
        if (hi < 0) return false;
        std::uint32_t cp = static_cast<std::uint32_t>(hi);
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low half alone
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high half is only valid with a low half escaped right after it.
          if (!eat('\\') || !eat('u')) return false;
          const int lo = hex4();
          if (lo < 0xDC00 || lo > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(lo) - 0xDC00);
        }
        if (out) append_utf8(*out, cp);
        return true;
      }
      default: return false;
    }
    if (out) *out += plain;
    return true;
  }

  // One multi-byte UTF-8 character (RFC 3629: no overlong forms, no
  // surrogates, nothing past U+10FFFF).
  bool utf8_sequence() {
    // Has no bounds check: the tests below compare `left` first, and && keeps them from reading
    // further when too few bytes remain.
    const auto b = [this](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
    const auto cont = [&](std::ptrdiff_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
      return b(i) >= lo && b(i) <= hi;
    };
    const unsigned c = b(0);
    const std::ptrdiff_t left = end_ - p_;
    std::ptrdiff_t n = 0;
    // The lead byte sets the length and, for E0, ED, F0 and F4, a narrower range for the second
    // byte. ED A0 80 would be the surrogate U+D800 and fails because A0 is above 9F. Lead bytes
    // matching no case, such as C0 or F5, leave n at 0.
    if (c >= 0xC2 && c <= 0xDF) n = left >= 2 && cont(1) ? 2 : 0;
    else if (c == 0xE0) n = left >= 3 && cont(1, 0xA0) && cont(2) ? 3 : 0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) n = left >= 3 && cont(1) && cont(2) ? 3 : 0;
    else if (c == 0xED) n = left >= 3 && cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    else if (c == 0xF0) n = left >= 4 && cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    else if (c >= 0xF1 && c <= 0xF3) n = left >= 4 && cont(1) && cont(2) && cont(3) ? 4 : 0;
    else if (c == 0xF4) n = left >= 4 && cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    if (n == 0) return false;
    p_ += n;
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

// After a false return `out` may hold members read before the bad spot. The text views need both
// `line` and `out` to stay alive and unchanged; a copied ActivityLine still has views into the
// first one's scratch texts.
bool parse_activity_line(std::string_view line, ActivityLine& out) {
  out.has_ts = out.ts_is_number = false;
  out.ts = out.size = out.compile_seconds = 0;
  out.status = out.date = out.machine_type = out.pds_name = {};

  Reader r(line);
  r.skip_ws();
  if (!r.eat('{')) return false;
  r.skip_ws();
  // One buffer does for all keys, since a key is needed only until field_of has looked it up. Keys
  // are compared decoded, so an escaped spelling of "ts" matches too.
  std::string key_scratch;
  if (!r.eat('}')) {
    for (;;) {
      r.skip_ws();
      std::string_view key;
      if (r.at_end() || r.peek() != '"' || !r.string(&key, &key_scratch)) return false;
      r.skip_ws();
      if (!r.eat(':')) return false;
      r.skip_ws();
      if (r.at_end()) return false;
      const Field f = field_of(key);
      const bool is_number = r.peek() == '-' || (r.peek() >= '0' && r.peek() <= '9');
      const bool is_text = r.peek() == '"';
      switch (f) {
        case Field::Ts:
        case Field::Size:
        case Field::Seconds: {
          // Stays 0 unless a number follows, and is stored either way, so a later duplicate of
          // another kind wipes an earlier number: {"size":5,"size":null} ends with 0.
          double value = 0;
          if (is_number) {
            if (!r.number(&value)) return false;
          } else if (!r.skip_value()) {
            return false;
          }
          if (f == Field::Ts) {
            out.has_ts = true;
            out.ts_is_number = is_number;
            out.ts = value;
          } else {
            (f == Field::Size ? out.size : out.compile_seconds) = value;
          }
          break;
        }
        case Field::Status:
        case Field::Date:
        case Field::MachineType:
        case Field::PdsName: {
          // Each text has its own scratch, because all four views may be in use together.
          const int slot = static_cast<int>(f) - static_cast<int>(Field::Status);
          std::string_view* target = f == Field::Status ? &out.status
                                     : f == Field::Date ? &out.date
                                     : f == Field::MachineType ? &out.machine_type
                                                               : &out.pds_name;
          *target = {};
          // The target was emptied just before, so a duplicate that isn't text clears an earlier
          // one.
          if (is_text) {
            if (!r.string(target, &out.scratch[slot])) return false;
          } else if (!r.skip_value()) {
            return false;
          }
          break;
        }
        case Field::None:
          if (!r.skip_value()) return false;
          break;
      }
      r.skip_ws();
      if (r.eat(',')) continue;
      if (r.eat('}')) break;
      return false;
    }
  }
  r.skip_ws();
  // Only white space may follow the object; a second value on the same line makes it invalid.
  return r.at_end();
}

}  // namespace tramelo::core
