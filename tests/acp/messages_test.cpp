/*
 * Checks the JSON built for client requests, the values read from agent answers, the text made
 * from errors, and the environment given to a child process, each against exact expected values.
 * Serialised strings are compared whole, so key order and the absence of spaces are part of what
 * is tested.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "acp/child.hpp"
#include "acp/indented_json.hpp"
#include "acp/messages.hpp"
#include "acp/result.hpp"

namespace {

namespace json = boost::json;

TEST(AcpMessages, ClientRequestsHaveProtocolVersionOneForms) {
  EXPECT_EQ(json::serialize(acp::initialize_params({"quevra-desktop", "0.7.1"})),
            R"({"protocolVersion":1,"clientCapabilities":{"fs":{"readTextFile":false,)"
            R"("writeTextFile":false},"terminal":false},"clientInfo":{"name":"quevra-desktop",)"
            R"("version":"0.7.1"}})");
  // Repeated additional directories are kept in the order given, and each server header becomes a
  // name and value object.
  acp::NewSessionRequest request{
      "/v/a",
      {"/v/b", "/v/b"},
      {{"quevra", "https://h/functions/v1/mcp", {{"Authorization", "Bearer t"}}}},
      json::parse(R"({"claudeCode":{"options":{"settingSources":[]}}})")};
  EXPECT_EQ(
      json::serialize(acp::to_json(request)),
      R"({"cwd":"/v/a","additionalDirectories":["/v/b","/v/b"],"mcpServers":[{"type":"http",)"
      R"("name":"quevra","url":"https://h/functions/v1/mcp","headers":[{"name":"Authorization",)"
      R"("value":"Bearer t"}]}],"_meta":{"claudeCode":{"options":{"settingSources":[]}}}})");
  EXPECT_EQ(json::serialize(acp::prompt_params("s1", "hi")),
            R"({"sessionId":"s1","prompt":[{"type":"text","text":"hi"}]})");
  EXPECT_EQ(json::serialize(acp::to_json(acp::PermissionOutcome::selected("allow"))),
            R"({"outcome":{"outcome":"selected","optionId":"allow"}})");
  EXPECT_EQ(json::serialize(acp::to_json(acp::PermissionOutcome::cancelled())),
            R"({"outcome":{"outcome":"cancelled"}})");
}

TEST(AcpMessages, ReadsAgentAnswers) {
  struct Case {
    const char* answer;
    bool http;
  } cases[] = {
      {R"({"agentCapabilities":{"mcpCapabilities":{"http":true}}})", true},
      {R"({"agentCapabilities":{"mcpCapabilities":{"http":false,"sse":true}}})", false},
      {R"({"agentCapabilities":{"mcpCapabilities":{"http":"yes"}}})", false},
      {R"({"agentCapabilities":{}})", false},
      {R"({})", false},
  };
  for (const auto& c : cases) {
    auto read = acp::read_initialize_response(json::parse(c.answer));
    ASSERT_TRUE(read) << c.answer;
    EXPECT_EQ(read->http_mcp, c.http) << c.answer;
  }
  auto created =
      acp::read_new_session_response(json::parse(R"({"sessionId":"s","configOptions":null})"));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->session_id, "s");
  EXPECT_FALSE(created->config_options.has_value());
  // A sessionId that is not a string is refused with -32602, the JSON-RPC invalid params code.
  auto refused = acp::read_new_session_response(json::parse(R"({"sessionId":7})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, -32602);
  // A stopReason that is not a string still reads successfully, but holds no value.
  auto reason = acp::read_stop_reason(json::parse(R"({"stopReason":5})"));
  ASSERT_TRUE(reason);
  EXPECT_FALSE(reason->has_value());
}

// An empty message falls back to the code as text, and data is appended after ": " as JSON
// indented two spaces per level, with empty containers kept as {} and [].
TEST(AcpErrorText, MessageCodeAndIndentedData) {
  struct Case {
    acp::Error error;
    const char* text;
  } cases[] = {
      {{-32603, "the agent did not acknowledge cancellation in time", {}},
       "the agent did not acknowledge cancellation in time"},
      {{-32000, "", {}}, "-32000"},
      {{-32602, "Invalid params", json::parse(R"({"configId":"model","values":[1,{}],"e":[]})")},
       "Invalid params: {\n  \"configId\": \"model\",\n  \"values\": [\n    1,\n    {}\n  ],\n"
       "  \"e\": []\n}"},
      {{-32600, "bad", json::value("text")}, "bad: \"text\""},
  };
  for (const auto& c : cases) EXPECT_EQ(acp::error_text(c.error), c.text);
}

// An inherited variable named by an added one is dropped, the rest keep their order (empty values
// included), and the added ones follow in the order given.
TEST(ChildEnvironment, AddedVariablesReplaceInheritedOnesAndComeLast) {
  const std::vector<std::string> inherited{"PATH=/bin", "GIT_CONFIG_COUNT=9", "HOME=/h", "EMPTY="};
  const auto environment =
      acp::child_environment(inherited, {{"QUEVRA_GIT_TOKEN", "t"}, {"GIT_CONFIG_COUNT", "2"}});
  EXPECT_EQ(environment, (std::vector<std::string>{"PATH=/bin", "HOME=/h", "EMPTY=",
                                                   "QUEVRA_GIT_TOKEN=t", "GIT_CONFIG_COUNT=2"}));
  EXPECT_EQ(acp::child_environment(inherited, {}), inherited);
}

}  // namespace
