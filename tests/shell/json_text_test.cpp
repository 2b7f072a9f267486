/*
 * Tests shell::to_json_text and shell::JsonWriter, which write JSON text from Boost.JSON values.
 * Output must match json::serialize byte for byte, with key order preserved. Values JSON cannot
 * carry must be refused: strings or keys that are not UTF-8, and numbers that are not finite. The
 * refusal names the first problem met in document order. A seeded random test builds text from
 * code points and then splices in broken sequences, so the fast path meets special bytes at every
 * offset.
 */
#include "shell/json_text.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>

namespace {

namespace json = boost::json;

// Expected refusal reasons, compared as error::Error::failed values.
constexpr const char* kNotUtf8String = "cannot serialise a string that is not UTF-8 as JSON";
constexpr const char* kNotUtf8Key = "cannot serialise a key that is not UTF-8 as JSON";
constexpr const char* kNonFinite = "cannot serialise a non-finite number as JSON";

// Keys are written in insertion order, not sorted.
TEST(JsonText, KeepsKeyOrder) {
  json::object record;
  record["name"] = "notes";
  record["path"] = "/v/notes";
  record["branch"] = "main";
  EXPECT_EQ(*shell::to_json_text(record), R"({"name":"notes","path":"/v/notes","branch":"main"})");
}

// Includes NUL, every control character and DEL, so each escape rule is checked.
std::string every_ascii_character() {
  std::string text;
  for (int c = 0; c < 0x80; ++c) text.push_back(static_cast<char>(c));
  return text;
}

// What JSON can carry is written exactly as Boost.JSON's serializer writes it.
TEST(JsonText, WritesWhatBoostJsonWrites) {
  const json::value cases[] = {
      nullptr,
      true,
      false,
      0,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      1.0,
      -0.0,
      0.1,
      1e300,
      5e-324,
      "",
      json::value(every_ascii_character()),
      "\"quoted\" and back\\slashed",
      "tab\tnew line\ncarriage\rbell\x07 delete\x7F unit\x1F",
      "Öffnen — 会議 😀 \xF4\x8F\xBF\xBF",
      "a long plain run of text, longer than eight bytes, with one \" quote in its middle.",
      json::array{},
      json::object{},
      json::array{1, "two", json::array{3.5, nullptr}, json::object{{"four", false}}},
      json::object{{"k\"ey\n", "v"}, {"", json::object{{"nested", json::array{"x"}}}}},
  };
  for (const auto& value : cases) {
    const auto text = shell::to_json_text(value);
    ASSERT_TRUE(text) << json::serialize(value);
    EXPECT_EQ(*text, json::serialize(value));
  }
}

// A value JSON cannot carry is refused with the reason, the first one met in document order
// (a key before its value).
TEST(JsonText, RefusesWhatJsonCannotCarry) {
  // The order cases pin the first-problem rule. A bad key beats its non-finite value. A non-finite
  // value in an earlier member beats a later bad key. An earlier bad string beats a later NaN in
  // an array.
  const std::pair<json::value, const char*> cases[] = {
      {json::value(std::numeric_limits<double>::infinity()), kNonFinite},
      {json::array{1, std::nan("")}, kNonFinite},
      {json::value("\xC3\x28"), kNotUtf8String},
      {json::object{{"\xFF", 1}}, kNotUtf8Key},
      {json::value("\xED\xA0\x80"), kNotUtf8String},  // an encoded surrogate
      {json::value("\xC0\xAF"), kNotUtf8String},      // overlong
      {json::value("cut short \xF0\x9F\x98"), kNotUtf8String},
      {json::value("eight bytes then \x80"), kNotUtf8String},
      {json::object{{"\xFF", std::nan("")}}, kNotUtf8Key},
      {json::object{{"ok", std::nan("")}, {"\xFF", 1}}, kNonFinite},
      {json::array{"\xFF", std::nan("")}, kNotUtf8String},
  };
  for (const auto& [value, reason] : cases) {
    const auto text = shell::to_json_text(value);
    // The streamed *text is evaluated only when the assertion fails, that is, when text holds a
    // value.
    ASSERT_FALSE(text) << *text;
    EXPECT_EQ(text.error(), error::Error::failed(reason));
  }
}

// Standard UTF-8 encoding chosen by range. For example, 0xE9 is below 0x800, so it becomes
// 0xC0|(0xE9>>6) = 0xC3 followed by 0x80|(0xE9&0x3F) = 0xA9. Callers must pass a scalar value: no
// surrogates and nothing above 0x10FFFF.
void append_code_point(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Mostly plain text with escapes and multi-byte characters anywhere, as the eight-byte fast path
// meets them at every offset.
std::string random_text(std::mt19937& random) {
  std::string text;
  // From 0 to 40 characters, so empty text is covered.
  const int length = std::uniform_int_distribution<int>(0, 40)(random);
  for (int i = 0; i < length; ++i) {
    // Picks 0 to 5 give printable ASCII (60%), 6 a control character (10%), 7 one of quote,
    // backslash or DEL (10%), and 8 to 9 a non-ASCII code point (20%).
    const int pick = std::uniform_int_distribution<int>(0, 9)(random);
    std::uint32_t c;
    if (pick < 6) {
      c = std::uniform_int_distribution<std::uint32_t>(0x20, 0x7E)(random);
    } else if (pick == 6) {
      c = std::uniform_int_distribution<std::uint32_t>(0, 0x1F)(random);
    } else if (pick == 7) {
      c = "\"\\\x7F"[std::uniform_int_distribution<int>(0, 2)(random)];
    } else {
      // Redraws until the value is not a surrogate, which append_code_point would otherwise encode
      // as ill-formed UTF-8.
      do {
        c = std::uniform_int_distribution<std::uint32_t>(0x80, 0x10FFFF)(random);
      } while (c >= 0xD800 && c <= 0xDFFF);
    }
    append_code_point(text, c);
  }
  return text;
}

TEST(JsonText, WritesAndRefusesRandomTextAsBefore) {
  const char* const broken[] = {"\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                "\xFF", "\xE2\x82"};
  // A fixed seed makes every run draw the same texts, so a failure reproduces.
  std::mt19937 random(15);
  for (int round = 0; round < 5000; ++round) {
    std::string text = random_text(random);
    const auto written = shell::to_json_text(json::value(text));
    ASSERT_TRUE(written) << text;
    EXPECT_EQ(*written, json::serialize(json::value(text)));

    // at may equal text.size(), so insertion at the very end is possible.
    const auto at = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
    // A cut multi-byte character is broken wherever it stands.
    text.insert(at, broken[round % std::size(broken)]);
    const auto refused = shell::to_json_text(json::value(text));
    ASSERT_FALSE(refused) << *refused;
    EXPECT_EQ(refused.error(), error::Error::failed(kNotUtf8String));
  }
}

// raw appends its text verbatim and supplies the braces and commas. key writes a quoted key
// followed by a colon. string escapes its argument. key and string return results that are refused
// for input that is not UTF-8.
TEST(JsonWriter, WritesMembersStraightFromRecords) {
  std::string out;
  shell::JsonWriter writer(out);
  writer.raw("[{");
  ASSERT_TRUE(writer.key("path"));
  ASSERT_TRUE(writer.string("docs/a \"b\".md"));
  writer.raw(",");
  ASSERT_TRUE(writer.key("body"));
  writer.null();
  writer.raw(",");
  ASSERT_TRUE(writer.key("updatedMs"));
  writer.integer(-12);
  writer.raw("}]");
  EXPECT_EQ(out, R"([{"path":"docs/a \"b\".md","body":null,"updatedMs":-12}])");
  EXPECT_EQ(writer.string("\xFF").error(), error::Error::failed(kNotUtf8String));
  EXPECT_EQ(writer.key("\xFF").error(), error::Error::failed(kNotUtf8Key));
}

// Cut-short, overlong and above-maximum sequences are all rejected.
TEST(Utf8, AcceptsWellFormedText) {
  EXPECT_TRUE(shell::is_valid_utf8("plain"));
  EXPECT_TRUE(shell::is_valid_utf8("Öffnen — 会議 😀"));
  EXPECT_FALSE(shell::is_valid_utf8("\xF0\x9F\x98"));      // cut short
  EXPECT_FALSE(shell::is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(shell::is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}

}  // namespace
