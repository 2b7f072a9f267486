/*
 * Tests `mcp::Record`, which lists a struct's fields once and from that list produces a JSON
 * Schema and decodes a JSON object into the struct. When decoding fails, the error text names the
 * field and the type that was found.
 */
#include "mcp/params.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace {

namespace json = boost::json;

struct Sample {
  std::string vault;
  std::optional<std::string> path;
};

// The function-local static is initialised once, on first call; C++ makes that initialisation
// thread-safe.
const mcp::Record<Sample>& sample_record() {
  static const mcp::Record<Sample> record({
      mcp::field("vault", &Sample::vault, std::string("the vault")),
      mcp::field("path", &Sample::path),
  });
  return record;
}

// Properties appear in declaration order, and a `description` appears only where one was given. An
// optional field gets the type `["string","null"]` and is left out of `required`.
TEST(McpParams, SchemaListsFieldsInOrderWithTheRequiredOnes) {
  EXPECT_EQ(json::serialize(sample_record().schema()),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","type":"object",)"
            R"("properties":{"vault":{"description":"the vault","type":"string"},)"
            R"("path":{"type":["string","null"]}},"required":["vault"]})");
}

struct DecodeCase {
  const char* arguments;
  const char* vault;  // nullptr when decoding must fail
  std::optional<std::string> path;
  const char* failure;
};

// Field names match case-sensitively, and unknown members such as `extra` or `Vault` are ignored.
// `null` for an optional field counts as absent, but `null` for a required field is a type error.
const DecodeCase kDecodeCases[] = {
    {R"({"vault":"v","path":"p"})", "v", "p", ""},
    {R"({"vault":"v"})", "v", std::nullopt, ""},
    {R"({"vault":"v","path":null})", "v", std::nullopt, ""},
    {R"({"vault":"v","extra":1,"Vault":"ignored"})", "v", std::nullopt, ""},
    {R"({})", nullptr, std::nullopt, "missing field `vault`"},
    {R"({"VAULT":"v"})", nullptr, std::nullopt, "missing field `vault`"},
    {R"({"vault":5})", nullptr, std::nullopt,
     "invalid type: integer `5`, expected a string for field `vault`"},
    {R"({"vault":null})", nullptr, std::nullopt,
     "invalid type: null, expected a string for field `vault`"},
    {R"({"vault":"v","path":[]})", nullptr, std::nullopt,
     "invalid type: sequence, expected a string or null for field `path`"},
    {R"({"vault":"v","path":true})", nullptr, std::nullopt,
     "invalid type: boolean `true`, expected a string or null for field `path`"},
};

TEST(McpParams, DecodesArgumentsOrNamesTheFault) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.arguments);
    // `as_object()` throws on a non-object, so every row's arguments must be a JSON object.
    auto decoded = sample_record().decode(json::parse(c.arguments).as_object());
    if (!c.vault) {
      ASSERT_FALSE(decoded.has_value());
      // The failure text is compared whole, so wording changes in `Record` show up here.
      EXPECT_EQ(decoded.error().text, c.failure);
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
    EXPECT_EQ(decoded->vault, c.vault);
    EXPECT_EQ(decoded->path, c.path);
  }
}

}  // namespace
