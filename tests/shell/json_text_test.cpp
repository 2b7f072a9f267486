#include "shell/json_text.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

namespace json = boost::json;

TEST(JsonText, KeepsKeyOrder) {
  json::object record;
  record["name"] = "notes";
  record["path"] = "/v/notes";
  record["branch"] = "main";
  EXPECT_EQ(*shell::to_json_text(record), R"({"name":"notes","path":"/v/notes","branch":"main"})");
}

TEST(JsonText, RefusesWhatJsonCannotCarry) {
  const json::value cases[] = {
      json::value(std::numeric_limits<double>::infinity()),
      json::array{1, std::nan("")},
      json::value("\xC3\x28"),
      json::object{{"\xFF", 1}},
      json::value("\xED\xA0\x80"),  // an encoded surrogate
  };
  for (const auto& value : cases) EXPECT_FALSE(shell::to_json_text(value));
}

TEST(Utf8, AcceptsWellFormedText) {
  EXPECT_TRUE(shell::is_valid_utf8("plain"));
  EXPECT_TRUE(shell::is_valid_utf8("Öffnen — 会議 😀"));
  EXPECT_FALSE(shell::is_valid_utf8("\xF0\x9F\x98"));      // cut short
  EXPECT_FALSE(shell::is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(shell::is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}

}  // namespace
