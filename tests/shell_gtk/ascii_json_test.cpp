#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "shell/gtk/page_bridge.hpp"

namespace shell::gtk {
namespace {

struct AsciiCase {
  std::string json;
  std::string ascii;
};

TEST(AppendAsciiJson, EscapesEveryCharacterOutsideAsciiAndMeansTheSameJson) {
  const std::vector<AsciiCase> cases{
      {R"({"path":"docs/a.md","n":[1,2.5,null]})", R"({"path":"docs/a.md","n":[1,2.5,null]})"},
      {R"("grüße")", R"("gr\u00fc\u00dfe")"},
      {R"("— 日本")", R"("\u2014 \u65e5\u672c")"},
      {R"("😀")", R"("\ud83d\ude00")"},
      // Runs of ASCII longer than eight bytes on either side of a character that is not.
      {R"("a long run of ASCII text é and another long run")",
       R"("a long run of ASCII text \u00e9 and another long run")"},
      {R"("\n\u00e9\\é")", R"("\n\u00e9\\\u00e9")"},
      {"\"\u2028\U0010FFFF\"", R"("\u2028\udbff\udfff")"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // Starting from "[" shows that the function appends to out rather than replacing its contents.
    std::string out = "[";
    append_ascii_json(out, c.json);
    EXPECT_EQ(out, "[" + c.ascii) << c.json;
    for (const char byte : out) EXPECT_LT(static_cast<unsigned char>(byte), 0x80) << c.json;
    // Empty input is skipped because it does not parse as JSON; every other case must parse to the
    // same value before and after escaping.
    if (!c.json.empty()) EXPECT_EQ(boost::json::parse(c.ascii), boost::json::parse(c.json));
  }
}

}  // namespace
}  // namespace shell::gtk
