/*
 * Checks that ascii_lower and equal_ignoring_ascii_case act only on the letters A to Z. Bytes
 * above 127 and the punctuation next to the letter ranges pass through unchanged, even under a
 * locale with other case rules.
 */
#include "text/ascii.hpp"

#include <gtest/gtest.h>

#include <clocale>

namespace {

TEST(AsciiCase, FoldsOnlyAToZWhateverTheLocale) {
  // A locale whose own case rules differ from ASCII's, when this machine has one.
  std::setlocale(LC_ALL, "tr_TR.ISO-8859-9");
  EXPECT_EQ(text::ascii_lower("HTTP://LocalHost:8080/Index.HTML"),
            "http://localhost:8080/index.html");
  EXPECT_EQ(text::ascii_lower("I\xDD\xC4\xFF@[`{"), "i\xDD\xC4\xFF@[`{");
  EXPECT_EQ(text::ascii_lower(""), "");
  std::setlocale(LC_ALL, "C");
}

TEST(AsciiCase, ComparesIgnoringOnlyAsciiCase) {
  EXPECT_TRUE(text::equal_ignoring_ascii_case("Google Chrome", "google CHROME"));
  EXPECT_FALSE(text::equal_ignoring_ascii_case("Chrome", "Chrom"));
  EXPECT_FALSE(text::equal_ignoring_ascii_case("\xC4", "\xE4"));
  EXPECT_TRUE(text::equal_ignoring_ascii_case("", ""));
}

}  // namespace
