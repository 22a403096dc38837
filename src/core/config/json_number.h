// Whole numbers read from JSON the program did not just write itself: files
// an earlier release, a crash or a hand left, and servers' answers. A plain
// get<int>() converts a float such as 1e300 with undefined behaviour; this
// gives nothing for a value that does not fit.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tramelo::core {

// The value as a T when it is a number within T's range: an integer as it
// is, a float cut towards zero (as a plain conversion does). Nothing for
// other values, numbers out of range, infinities and NaN.
template <typename T, typename Json>
std::optional<T> whole_number(const Json& value) {
  using Limits = std::numeric_limits<T>;
  if (value.is_number_unsigned()) {
    const auto v = value.template get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(Limits::max())) return static_cast<T>(v);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto v = value.template get<std::int64_t>();
    if constexpr (Limits::is_signed) {
      if (v >= static_cast<std::int64_t>(Limits::min()) && v <= static_cast<std::int64_t>(Limits::max()))
        return static_cast<T>(v);
    } else {
      if (v >= 0 && static_cast<std::uint64_t>(v) <= static_cast<std::uint64_t>(Limits::max()))
        return static_cast<T>(v);
    }
    return std::nullopt;
  }
  if (value.is_number_float()) {
    const double d = value.template get<double>();
    const double bound = std::ldexp(1.0, Limits::digits);  // 2^31 for int, 2^64 for uint64
    const bool fits = Limits::is_signed ? d >= -bound && d < bound : d > -1.0 && d < bound;
    if (fits) return static_cast<T>(d);  // false for NaN and infinities too
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tramelo::core
