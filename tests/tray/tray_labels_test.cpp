/*
 * Checks TrayLabels: the built-in English defaults, and from_json. from_json needs the three
 * string fields open, meetings and quit and ignores other keys. It reports a missing field, a
 * non-string field and a non-object value each with its own message.
 */
#include "tray/tray.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

namespace {

TEST(TrayLabels, DefaultsAreEnglish) {
  const auto labels = tray::TrayLabels::defaults();
  EXPECT_EQ(labels.open, "Open Quevra");
  EXPECT_EQ(labels.meetings, "Record meeting notes");
  EXPECT_EQ(labels.quit, "Quit Quevra");
}

TEST(TrayLabels, FromJsonNeedsThreeStringsAndIgnoresOtherKeys) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {R"({"open":"a","meetings":"b","quit":"c","extra":1})", nullptr},
      {R"({"open":"a","meetings":"b"})", "missing field `quit`"},
      {R"({"open":"a","meetings":2,"quit":"c"})",
       "invalid type for field `meetings`: expected a string"},
      {R"(["a","b","c"])", "invalid type: expected struct TrayLabels"},
  };
  for (const auto& c : cases) {
    const auto labels = tray::TrayLabels::from_json(boost::json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(labels) << c.json;
      EXPECT_EQ(labels.error().display(), c.error);
    } else {
      ASSERT_TRUE(labels) << c.json;
      // On success only quit is checked, against the c every accepted case uses.
      EXPECT_EQ(labels->quit, "c");
    }
  }
}

}  // namespace
