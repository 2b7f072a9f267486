/*
 * Checks shell::read_call_message, which parses a call's JSON text in one pass. It yields the
 * parsed value and a list of keys repeated inside the object found at a JSON Pointer. Each result
 * is compared against two references: boost::json::parse for the value and
 * shell::repeated_argument_keys for the repeats. Malformed or multiple JSON texts must set the
 * error code. Long strings must parse exactly as Boost.JSON parses them, failures included.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "shell/invocation.hpp"

namespace {

namespace json = boost::json;

// Read once, a call's message gives the value that boost::json::parse gives and the repeated
// argument keys that the separate scan finds, wherever in the text the repetitions are.
TEST(CallMessage, ReadsTheValueAndTheRepeatedArgumentKeysInOnePass) {
  // args_pointer locates the arguments object; repeated keys are listed as JSON Pointers relative
  // to it.
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> repeated;
    std::string args_pointer = "/args";
  };
  // Three k keys give two entries, one for each repetition after the first. Repeats outside the
  // pointed-to object, such as cmd or the look-alike argsx, are not reported. a\/b and a/b are the
  // same key once unescaped, and the "/" is written as "~1" in the pointer. In the last case the
  // pointer "/2" selects the array's third element, so the repeat in the fourth is ignored.
  const Case cases[] = {
      {"no repetition",
       R"({"n":"a","cmd":"ping","args":{"block":3,"list":[{"a":1},{"b":2}]}})",
       {}},
      {"empty args", R"({"n":"a","cmd":"ping","args":{}})", {}},
      {"a repeated argument", R"({"cmd":"x","args":{"quit":"c","quit":"d"}})", {"/quit"}},
      {"one level down", R"({"cmd":"x","args":{"labels":{"a":1,"a":2,"b":3}}})", {"/labels/a"}},
      {"in an array's object",
       R"({"cmd":"x","args":{"l":[{},{"k":1,"k":2,"k":3}]}})",
       {"/l/1/k", "/l/1/k"}},
      {"outside args only", R"({"cmd":"x","cmd":"y","args":{"a":1}})", {}},
      {"beside args", R"({"cmd":"x","argsx":{"a":1,"a":2},"args":{}})", {}},
      {"a key with an escape", R"({"cmd":"x","args":{"a\/b":1,"a/b":2}})", {"/a~1b"}},
      {"not an object", R"([1,{"a":1,"a":2}])", {}},
      {"arguments as an array's third element",
       R"(["n","x",{"a":1,"a":2},{"b":1,"b":2}])",
       {"/a"},
       "/2"},
  };
  for (const Case& c : cases) {
    boost::system::error_code failure;
    const shell::CallMessage message = shell::read_call_message(c.text, c.args_pointer, failure);
    ASSERT_FALSE(failure) << c.name;
    // The value must equal what boost::json::parse gives for the same text, whatever it does with
    // duplicate keys.
    EXPECT_EQ(message.value, json::parse(c.text)) << c.name;
    EXPECT_EQ(message.repeated_argument_keys, c.repeated) << c.name;
    EXPECT_EQ(message.repeated_argument_keys, shell::repeated_argument_keys(c.text, c.args_pointer))
        << c.name;
  }
}

TEST(CallMessage, RefusesWhatIsNotOneJsonText) {
  // Covers empty input, an unterminated object, two texts in a row, trailing junk, and a truncated
  // literal.
  for (const std::string text : {"", "{", R"({"a":1} {"b":2})", R"({"a":1}x)", "nul"}) {
    boost::system::error_code failure;
    (void)shell::read_call_message(text, "/args", failure);
    EXPECT_TRUE(failure) << text;
  }
}

// Long strings (a document's text) are read apart from the rest of the message, and give what
// the parser gives: the same value, the same repeated keys, a failure where it fails.
TEST(CallMessage, ReadsLongStringsAsTheParserDoes) {
  // 20000 bytes, so every string built from it is long.
  const std::string run(20000, 'x');
  // Wraps an arguments object into a write_document call whose arguments sit at "/args".
  const auto message = [](const std::string& args) {
    return R"({"id":7,"cmd":"write_document","args":)" + args + "}";
  };
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> repeated;
  };
  // Besides valid strings, several cases hold malformed content (a lone surrogate, a control
  // character, invalid UTF-8, a bad escape, a missing closing quote). For these the reader is only
  // required to fail exactly when the parser fails.
  const Case cases[] = {
      {"every escape and raw UTF-8",
       message(R"({"markdown":")" + run + R"(\n\t\"\\\/\b\f\r\u00e9\u20AC\u0041 é€😀 )" + run +
               R"("})"),
       {}},
      {"several, in objects and arrays, and a long key",
       message(R"({"a":")" + run + R"(","l":[1,")" + run + R"(\n",{"")" + run + R"(":")" + run +
               R"("}]})"),
       {}},
      {"a repeated key with long values",
       message(R"({"m":")" + run + R"(","m":")" + run + R"(\n"})"),
       {"/m"}},
      {"a surrogate pair", message(R"({"m":")" + run + R"(\ud83d\ude00"})"), {}},
      {"a NUL escape elsewhere", message(R"({"n":"\u0000","m":")" + run + R"("})"), {}},
      {"a lone surrogate", message(R"({"m":")" + run + R"(\ud83d"})"), {}},
      {"a control character", message(R"({"m":")" + run + "\x01" + R"("})"), {}},
      {"bad UTF-8", message(R"({"m":")" + run + "\xff" + R"("})"), {}},
      {"a bad escape", message(R"({"m":")" + run + R"(\x"})"), {}},
      {"an unended string", R"({"cmd":"x","args":{"m":")" + run, {}},
  };
  for (const Case& c : cases) {
    boost::system::error_code failure, parser_failure;
    const shell::CallMessage read = shell::read_call_message(c.text, "/args", failure);
    const json::value parsed = json::parse(c.text, parser_failure);
    // Only whether each side failed is compared, not the error codes. On a shared failure, nothing
    // further is checked.
    EXPECT_EQ(bool(failure), bool(parser_failure)) << c.name;
    if (failure) continue;
    EXPECT_EQ(read.value, parsed) << c.name;
    EXPECT_EQ(read.repeated_argument_keys, c.repeated) << c.name;
  }
}

}  // namespace
