/*
 * Reads numbers from JSON values and words the messages that refuse them. `read_number` checks
 * kind, finiteness and range, then returns the double or one of the two message builders' texts.
 */
#include "shell/numbers.hpp"

#include <fmt/format.h>

namespace shell {

namespace json = boost::json;

std::string_view json_kind_phrase(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null:
      return "null";
    case json::kind::bool_:
      return "a boolean";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
      return "a number";
    case json::kind::string:
      return "a string";
    case json::kind::array:
      return "an array";
    case json::kind::object:
      return "an object";
  }
  // Reached only for a kind the switch does not name.
  return "a value";
}

// The phrase with its article dropped: "an array" becomes "array", while "null" has no space and
// stays whole.
std::string_view json_kind_name(const json::value& value) {
  std::string_view phrase = json_kind_phrase(value);
  const auto space = phrase.find(' ');
  return space == std::string_view::npos ? phrase : phrase.substr(space + 1);
}

// The number is printed from the kind it is stored as, so a large uint64 shows exactly rather than
// rounded through a double.
std::string invalid_number_text(const json::value& value, std::string_view expected) {
  std::string shown;
  if (value.is_int64()) {
    shown = fmt::format("{}", value.get_int64());
  } else if (value.is_uint64()) {
    shown = fmt::format("{}", value.get_uint64());
  } else {
    shown = fmt::format("{}", value.get_double());
  }
  return fmt::format("invalid value: {}, expected {}", shown, expected);
}

std::string not_a_number_text(const json::value& value) {
  return fmt::format("invalid type: {}, expected a number", json_kind_name(value));
}

NumberRead<double> read_number(const json::value& value, double low, double high) {
  if (!value.is_number()) return not_a_number_text(value);
  const double d = value.is_double()  ? value.get_double()
                   : value.is_int64() ? static_cast<double>(value.get_int64())
                                      : static_cast<double>(value.get_uint64());
  // NaN compares false against both bounds and would otherwise pass the range test.
  if (!std::isfinite(d)) return invalid_number_text(value, "a finite number");
  // With low 0 and high 1, a value of 1.5 gives "invalid value: 1.5, expected a number from 0 to
  // 1".
  if (d < low || d > high) {
    return invalid_number_text(value, fmt::format("a number from {} to {}", low, high));
  }
  return d;
}

}  // namespace shell
