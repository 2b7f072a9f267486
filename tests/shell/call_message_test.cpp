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
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> repeated;
    std::string args_pointer = "/args";
  };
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
    EXPECT_EQ(message.value, json::parse(c.text)) << c.name;
    EXPECT_EQ(message.repeated_argument_keys, c.repeated) << c.name;
    EXPECT_EQ(message.repeated_argument_keys, shell::repeated_argument_keys(c.text, c.args_pointer))
        << c.name;
  }
}

TEST(CallMessage, RefusesWhatIsNotOneJsonText) {
  for (const std::string text : {"", "{", R"({"a":1} {"b":2})", R"({"a":1}x)", "nul"}) {
    boost::system::error_code failure;
    (void)shell::read_call_message(text, "/args", failure);
    EXPECT_TRUE(failure) << text;
  }
}

}  // namespace
