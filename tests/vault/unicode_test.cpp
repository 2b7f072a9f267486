#include "vault/unicode.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vault::unicode;

TEST(Unicode, LowerCaseIsTheFullMappingOfTheRootLocale) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Docs/A.MD", "docs/a.md"},
      {"ÄÖÜ", "äöü"},
      {"\u0130", "i\u0307"},                         // dotted capital I grows into two code points
      {"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2"},  // final sigma is context-sensitive
      {"\u212A", "k"},                               // Kelvin sign
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(Unicode, TrimRemovesWhiteSpacePropertyCharactersAtBothEnds) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  main\n\n", "main"}, {"\u00A0\u2003a b\u3000\t", "a b"},
      {"\u200Bx", "\u200Bx"},  // zero-width space is not White_Space
      {" \r\n ", ""},         {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Unicode, DecodingReplacesEachMaximalIllFormedSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  // The example of the Unicode standard's chapter on conversion (U+FFFD substitution).
  EXPECT_EQ(decode_lossy("\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64"),
            "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d");
  EXPECT_EQ(decode_lossy("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(decode_lossy("\xED\xA0\x80"), fffd + fffd + fffd);  // a surrogate
  EXPECT_EQ(decode_lossy(std::string("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("h\xC3"));
}

}  // namespace
