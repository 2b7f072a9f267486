/*
 * Tests two text helpers with table-driven, parameterised gtest suites. decode_utf8_lossy must
 * pass well-formed bytes through unchanged, including an existing replacement character and an
 * embedded NUL, and must put one replacement character for each ill-formed maximal subpart.
 * trim_white_space must strip characters with the White_Space property from both ends and keep
 * everything inside. The naming lambda in each instantiation turns a case's name into the test's
 * suffix.
 */
#include <string>

#include <gtest/gtest.h>

#include "process/text.hpp"

namespace {

// One decode case: the raw input bytes and the exact text expected back. The name becomes part of
// the gtest test name, so each name must be unique and made of identifier characters.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string text;
};

// Expected outputs are built by concatenating this sequence, so a case's count of R pieces is the
// exact number of replacements required.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

// The whole output is compared, so one replacement too many or too few fails the case, not just a
// wrong character.
TEST_P(DecodeTest, OneReplacementPerMaximalSubpart) {
  EXPECT_EQ(process::decode_utf8_lossy(GetParam().bytes), GetParam().text);
}

// The nul_kept case builds its strings with an explicit length of 3, because a plain literal would
// end at the NUL and drop the "b".
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    testing::Values(DecodeCase{"valid", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
                               "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
                    DecodeCase{"real_replacement_kept", "x" + R + "y", "x" + R + "y"},
                    // The Unicode Standard's own example of maximal subparts.
                    DecodeCase{"standard_example",
                               "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                               "a" + R + R + R + "b" + R + "c" + R + R + "d"},
                    DecodeCase{"lone_continuation", "\x80", R},
                    DecodeCase{"invalid_lead",
                               "a\xFF"
                               "b",
                               "a" + R + "b"},
                    DecodeCase{"truncated_at_end", "a\xE2\x82", "a" + R},
                    DecodeCase{"overlong", "\xC0\xAF", R + R},
                    DecodeCase{"surrogate", "\xED\xA0\x80", R + R + R},
                    DecodeCase{"above_max", "\xF4\x90\x80\x80", R + R + R + R},
                    DecodeCase{"nul_kept", std::string("a\0b", 3), std::string("a\0b", 3)},
                    DecodeCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// One trim case: input text and the expected result after trimming.
struct TrimCase {
  const char* name;
  std::string text;
  std::string trimmed;
};

class TrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(process::trim_white_space(GetParam().text), GetParam().trimmed);
}

// Several cases mix ASCII and multi-byte white space at each end. The zero_width_kept case shows
// that only White_Space characters are removed, and only_white_space shows that input made
// entirely of white space trims to empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    testing::Values(TrimCase{"ascii", "  main\n\n", "main"},
                    TrimCase{"inner_kept", "\ta  b\r\n", "a  b"},
                    TrimCase{"no_break_space", "\xC2\xA0x\xC2\xA0", "x"},
                    TrimCase{"em_space_and_line_separator", "\xE2\x80\x83x\xE2\x80\xA8", "x"},
                    TrimCase{"next_line_and_ideographic", "\xC2\x85x y\xE3\x80\x80", "x y"},
                    // U+200B ZERO WIDTH SPACE and U+FEFF have no White_Space property.
                    TrimCase{"zero_width_kept", "\xE2\x80\x8Bx\xEF\xBB\xBF",
                             "\xE2\x80\x8Bx\xEF\xBB\xBF"},
                    TrimCase{"only_white_space", " \n\t\xC2\xA0", ""}, TrimCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
