/*
 * Checks shell::read_integer and shell::read_number, which turn a parsed JSON number into a C++
 * number. An integer type accepts a value only when that type holds it exactly, whether it arrived
 * as a signed, unsigned or floating JSON number. Otherwise the error text shows the value as
 * parsed, with doubles in shortest round-trip form, and names the expected type. A non-number
 * yields an "invalid type" error naming the JSON kind. read_number requires a finite value,
 * optionally within inclusive bounds.
 */
#include "shell/numbers.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace {

namespace json = boost::json;

// A number is taken as the type it stands for only when that type holds it; the refusal shows
// the value as the page sent it. The texts are JSON, as a page's message carries them.
TEST(Numbers, IntegersAreTakenOnlyWhenTheTypeHoldsThem) {
  // Each string column holds either the decimal value read for that type or the exact refusal
  // text.
  struct Case {
    const char* json;
    std::string u32;  // the value read as a u32, or the refusal
    std::string i32;
    std::string i64;
  };
  // -0.0 and 3.0 are accepted as integers because they are whole, while 1.5 is refused for every
  // type. 1e400 parses as infinity and shows as "inf". 9223372036854775808.0 is 2^63, one past the
  // i64 maximum, so it is refused. Its negative is -2^63, the i64 minimum, so it is accepted.
  const Case cases[] = {
      {"0", "0", "0", "0"},
      {"-0.0", "0", "0", "0"},
      {"3.0", "3", "3", "3"},
      {"4294967295", "4294967295", "invalid value: 4294967295, expected an i32", "4294967295"},
      {"4294967296", "invalid value: 4294967296, expected a u32",
       "invalid value: 4294967296, expected an i32", "4294967296"},
      {"-1", "invalid value: -1, expected a u32", "-1", "-1"},
      {"1.5", "invalid value: 1.5, expected a u32", "invalid value: 1.5, expected an i32",
       "invalid value: 1.5, expected an i64"},
      {"-2147483648", "invalid value: -2147483648, expected a u32", "-2147483648", "-2147483648"},
      {"2147483648.0", "2147483648", "invalid value: 2147483648, expected an i32", "2147483648"},
      {"1e300", "invalid value: 1e+300, expected a u32", "invalid value: 1e+300, expected an i32",
       "invalid value: 1e+300, expected an i64"},
      {"1e400", "invalid value: inf, expected a u32", "invalid value: inf, expected an i32",
       "invalid value: inf, expected an i64"},
      {"18446744073709551615", "invalid value: 18446744073709551615, expected a u32",
       "invalid value: 18446744073709551615, expected an i32",
       "invalid value: 18446744073709551615, expected an i64"},
      {"9223372036854775808.0", "invalid value: 9.223372036854776e+18, expected a u32",
       "invalid value: 9.223372036854776e+18, expected an i32",
       "invalid value: 9.223372036854776e+18, expected an i64"},
      {"-9223372036854775808.0", "invalid value: -9.223372036854776e+18, expected a u32",
       "invalid value: -9.223372036854776e+18, expected an i32", "-9223372036854775808"},
      {"\"NaN\"", "invalid type: string, expected a number",
       "invalid type: string, expected a number", "invalid type: string, expected a number"},
      {"null", "invalid type: null, expected a number", "invalid type: null, expected a number",
       "invalid type: null, expected a number"},
  };
  // Turns a result into the string form the table uses: the value in decimal, or the error text.
  auto shown = [](const auto& read) { return read ? std::to_string(*read) : read.error(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const json::value value = json::parse(c.json);
    EXPECT_EQ(shown(shell::read_integer<std::uint32_t>(value)), c.u32);
    EXPECT_EQ(shown(shell::read_integer<std::int32_t>(value)), c.i32);
    EXPECT_EQ(shown(shell::read_integer<std::int64_t>(value)), c.i64);
  }
  EXPECT_EQ(shell::read_integer<std::uint64_t>(json::parse("18446744073709551615")).value(),
            UINT64_MAX);
  // One past the u64 maximum does not fit an integer, so the parser yields a double (2^64), which
  // is refused and shown in double form.
  EXPECT_EQ(shell::read_integer<std::uint64_t>(json::parse("18446744073709551616")).error(),
            "invalid value: 1.8446744073709552e+19, expected a u64");
}

TEST(Numbers, RealNumbersAreFiniteAndWithinTheirBounds) {
  EXPECT_EQ(shell::read_number(json::parse("1.5")).value(), 1.5);
  EXPECT_EQ(shell::read_number(json::parse("-7")).value(), -7.0);
  // The u64 maximum converts to the nearest double, 2^64.
  EXPECT_EQ(shell::read_number(json::parse("18446744073709551615")).value(), 0x1p64);
  EXPECT_EQ(shell::read_number(json::parse("1e400")).error(),
            "invalid value: inf, expected a finite number");
  EXPECT_EQ(shell::read_number(json::parse("-1e400")).error(),
            "invalid value: -inf, expected a finite number");
  // Bounds are inclusive: -1 is refused for 0 to 10, while 10 is accepted.
  EXPECT_EQ(shell::read_number(json::parse("-1"), 0, 10).error(),
            "invalid value: -1, expected a number from 0 to 10");
  EXPECT_EQ(shell::read_number(json::parse("10"), 0, 10).value(), 10.0);
  EXPECT_EQ(shell::read_number(json::parse("true")).error(),
            "invalid type: boolean, expected a number");
}

}  // namespace
