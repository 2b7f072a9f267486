#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <string>
#include <utility>

#include <boost/json/value.hpp>

#include "error/basic_result.hpp"

namespace shell {

// A number that a page sent, read as the type it stands for, or the reason it cannot be: the
// message names the value and what was expected ("invalid value: 1.5, expected a u32"), for the
// caller's refused-argument text. JSON has one kind of number, so a page may send 1.5, -1 or
// 1e300 where an id or a count belongs; each is checked against the type's range before it is
// converted, since converting a number the type cannot hold is undefined.
template <class T>
using NumberRead = error::BasicResult<T, std::string>;

// The value's JSON kind in words, for a wrong type's message: with its article ("a string",
// "an array", "null") as the program's own commands word it, and bare ("string", "array") as the
// shell's commands do.
std::string_view json_kind_phrase(const boost::json::value& value);
std::string_view json_kind_name(const boost::json::value& value);

// "invalid value: {value}, expected {expected}".
std::string invalid_number_text(const boost::json::value& value, std::string_view expected);

// "invalid type: {kind}, expected a number".
std::string not_a_number_text(const boost::json::value& value);

// How a message names an integer type: "an i32", "a u64".
template <std::integral T>
std::string integer_type_name() {
  const int bits = std::numeric_limits<T>::digits + (std::numeric_limits<T>::is_signed ? 1 : 0);
  return std::string(std::numeric_limits<T>::is_signed ? "an i" : "a u") + std::to_string(bits);
}

// A whole number that T holds: an integer, or a number written with a fraction of zero (3.0).
template <std::integral T>
NumberRead<T> read_integer(const boost::json::value& value) {
  if (value.is_int64()) {
    if (std::in_range<T>(value.get_int64())) return static_cast<T>(value.get_int64());
  } else if (value.is_uint64()) {
    if (std::in_range<T>(value.get_uint64())) return static_cast<T>(value.get_uint64());
  } else if (value.is_double()) {
    const double d = value.get_double();
    // Both bounds are powers of two, exact as doubles: [min, 2^digits) is what T holds.
    const double low = static_cast<double>(std::numeric_limits<T>::min());
    const double high = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (std::isfinite(d) && std::trunc(d) == d && d >= low && d < high) return static_cast<T>(d);
  } else {
    return not_a_number_text(value);
  }
  return invalid_number_text(value, integer_type_name<T>());
}

// A finite number within [low, high].
NumberRead<double> read_number(const boost::json::value& value,
                               double low = -std::numeric_limits<double>::max(),
                               double high = std::numeric_limits<double>::max());

}  // namespace shell
