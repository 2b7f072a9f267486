/*
 * Checks version_supports_capture: 14.2 and later pass, including surrounding whitespace, plus
 * signs, extra components and numbers up to 4294967295. Lower versions, malformed or overflowing
 * numbers, and strings with stray bytes are refused.
 */
#include "system_audio/version.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(VersionSupportsCapture, OpensFrom14Point2) {
  struct Case {
    std::string text;
    bool open;
  };
  // 14.10 passes while 14.1.2 does not, so components compare as numbers rather than as text.
  const Case cases[] = {
      {"14.2\n", true},
      {"14.2.1\n", true},
      {"15.0", true},
      {"26.1", true},
      {"  14.3  ", true},
      {"+14.+2", true},
      {"15", true},
      {"14.10", true},
      {"14.1.2\n", false},
      {"14", false},
      {"13.6", false},
      {"", false},
      {"\n", false},
      {"14.2x", false},
      {"14.-2", false},
      {"x.14", false},
      {"4294967296.0", false},
      {"4294967295.0", true},
      {"14..2", false},
      {"14.2\xff", false},
      {"\xc3\x28"
       "15.0",
       false},
  };
  // The text is quoted in the failure message so whitespace-only cases stay visible.
  for (const auto& c : cases) {
    EXPECT_EQ(system_audio::imp::version_supports_capture(c.text), c.open) << "'" << c.text << "'";
  }
}

}  // namespace
