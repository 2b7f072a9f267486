// The pure parts of agent sessions: event forms, model look-up, set-up requests, adapter command.
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "agent_run/conversation.hpp"
#include "agent_run/events.hpp"
#include "agent_run/model.hpp"
#include "git/git.hpp"

namespace {

namespace json = boost::json;
using namespace agent_run;

// Each events:: builder returns a JSON object whose serialized text must match byte for byte, so
// key order is fixed as well as values. kind comes first in every case. Optional fields such as
// configOptions, toolCallId and exit's code are written as null rather than left out.
TEST(AgentEvents, EightKindsWithTheirKeysInOrder) {
  struct Case {
    json::value event;
    const char* text;
  } cases[] = {
      {events::status("starting"), R"({"kind":"status","status":"starting"})"},
      {events::config_options(std::nullopt), R"({"kind":"config_options","configOptions":null})"},
      {events::config_options(json::parse(R"([{"id":"model"}])")),
       R"({"kind":"config_options","configOptions":[{"id":"model"}]})"},
      {events::config_error("Invalid params"),
       R"({"kind":"config_error","message":"Invalid params"})"},
      {events::session_update(json::parse(R"({"sessionUpdate":"plan","_meta":{"a":1}})")),
       R"({"kind":"session_update","update":{"sessionUpdate":"plan","_meta":{"a":1}}})"},
      {events::permission_request("pr-1", "Tool", std::nullopt, json::array{}),
       R"({"kind":"permission_request","id":"pr-1","title":"Tool","toolCallId":null,"options":[]})"},
      {events::permission_request("pr-2", "Run ls", "t1", json::parse(R"([{"optionId":"a"}])")),
       R"({"kind":"permission_request","id":"pr-2","title":"Run ls","toolCallId":"t1","options":[{"optionId":"a"}]})"},
      {events::result("end_turn"), R"({"kind":"result","stopReason":"end_turn"})"},
      {events::error("ACP session failed: x"),
       R"({"kind":"error","message":"ACP session failed: x"})"},
      {events::exit(true), R"({"kind":"exit","stopped":true,"code":null})"},
  };
  // Comparing serialized text rather than JSON values is what makes key order part of what is
  // checked.
  for (const auto& c : cases) EXPECT_EQ(json::serialize(c.event), c.text);
}

// model_offered looks only at the entry whose id is model. Within its options it also accepts a
// value nested in a group's own options list. An entry with another id offering the same value
// does not count.
TEST(ModelOffered, FindsTheModelInTheModelOptionAndItsGroups) {
  const char* grouped = R"([{"id":"mode","options":[{"value":"opus"}]},
    {"id":"model","type":"select","options":[{"value":"default"},
      {"group":"g","name":"More","options":[{"value":"opus"},{"value":"haiku"}]}]}])";
  struct Case {
    const char* options;
    const char* model;
    bool offered;
  } cases[] = {
      {grouped, "default", true},
      {grouped, "haiku", true},                                            // inside a nested group
      {grouped, "Haiku", false},                                           // exact bytes
      {R"([{"id":"mode","options":[{"value":"opus"}]}])", "opus", false},  // not the model option
      {R"({"id":"model","options":[{"value":"opus"}]})", "opus", false},   // not an array
      {R"([{"id":"model"}])", "opus", false},
      {R"([{"id":"model","options":{"value":"opus"}}])", "opus", false},
      {"null", "opus", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model_offered(json::parse(c.options), c.model), c.offered)
        << c.options << " " << c.model;
  }
  // select_contains_value descends through options lists at any depth and skips entries whose
  // value is not a string. So the number 1 never matches the text "1".
  EXPECT_TRUE(select_contains_value(
      json::parse(R"([{"value":1},{"options":[{"options":[{"value":"x"}]}]}])"), "x"));
  EXPECT_FALSE(select_contains_value(json::parse(R"([{"value":1}])"), "1"));
}

TEST(SessionSetUp, AuthMethodIdsAndTheNewSessionRequest) {
  // Only objects with a string id are kept, in input order. The number id, the nameless object and
  // the bare string are dropped.
  EXPECT_EQ(collect_auth_method_ids(
                json::parse(R"([{"id":"a"},{"id":2},{"name":"x"},"y",{"id":"chatgpt"}])")),
            (std::vector<std::string>{"a", "chatgpt"}));
  // An object given instead of an array yields an empty list rather than an error.
  EXPECT_TRUE(collect_auth_method_ids(json::parse(R"({"id":"a"})")).empty());
  RunConfig config;
  config.cwd = "/data/vaults/a";
  config.additional_directories = {"/data/vaults/b"};
  config.mcp_servers = {{"quevra", "https://x/functions/v1/mcp", {{"Authorization", "Bearer t"}}}};
  // The request carries cwd, the extra directories and each MCP server as an http entry whose
  // header map becomes name/value pairs. It ends with a _meta block holding an empty
  // settingSources list.
  const auto first = json::serialize(acp::to_json(build_new_session_request(config)));
  EXPECT_EQ(first,
            R"({"cwd":"/data/vaults/a","additionalDirectories":["/data/vaults/b"],"mcpServers":[)"
            R"({"type":"http","name":"quevra","url":"https://x/functions/v1/mcp","headers":[)"
            R"({"name":"Authorization","value":"Bearer t"}]}],"_meta":{"claudeCode":{"options":)"
            R"({"settingSources":[]}}}})");
  // A second build from the same config gives identical text, so repeated builds from one config
  // agree.
  EXPECT_EQ(json::serialize(acp::to_json(build_new_session_request(config))), first);
}

// explain_adapter_end turns the closed-connection internal error into a message using the last
// lines the adapter wrote. A reaper line replaces the message with the text after the reaper's
// prefix. npm error reports are appended after a colon instead.
TEST(AdapterEnd, TheReasonComesFromTheReaperOrFromNpmsReport) {
  const std::string closed = "the agent closed the connection";
  struct Case {
    std::vector<std::string> tail;
    std::string message;
  };
  // In npm reports the complete-log line and the syscall and errno field lines are dropped, and
  // the remaining lines are joined with "; ". When only the code line remains, it alone is
  // appended. A tail with no recognised report, such as a JavaScript stack, or an empty tail
  // leaves the message unchanged.
  const std::vector<Case> cases = {
      {{"quevra-session-reaper: failed to start /x/npx: Permission denied (os error 13)"},
       "failed to start /x/npx: Permission denied (os error 13)"},
      {{"npm error code E404", "npm error 404 Not Found - GET http://r/@a%2fb - Not found",
        "npm error A complete log of this run can be found in: /l.log"},
       closed + ": npm error code E404; npm error 404 Not Found - GET http://r/@a%2fb - Not found"},
      // npm before version 10, and a report whose only other lines are fields of the error.
      {{"npm ERR! code ENOTFOUND", "npm ERR! syscall getaddrinfo", "npm ERR! errno ENOTFOUND",
        "npm ERR! network request to http://r/a failed"},
       closed + ": npm ERR! code ENOTFOUND; npm ERR! network request to http://r/a failed"},
      {{"npm error code EAI_AGAIN", "npm error errno EAI_AGAIN"},
       closed + ": npm error code EAI_AGAIN"},
      {{"TypeError: x is not a function", "    at main (/a.js:1:1)"}, closed},
      {{}, closed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(explain_adapter_end(acp::internal_error(closed), c.tail).message, c.message);
  }
}

// adapter_command wraps the configured program in the installed reaper. The reaper's arguments are
// this process's id, then --, then the original program and its arguments.
TEST(AdapterCommand, AddsTheTokenBlockThenTheClaudeToolAndNothingElse) {
  RunConfig config;
  config.program = "/usr/bin/npx";
  config.args = {"-y", "@agentclientprotocol/codex-acp@1.1.7"};
  auto plain = adapter_command(config);
  EXPECT_EQ(plain.program, installed_reaper_program().string());
  EXPECT_EQ(installed_reaper_program().filename(), "quevra-session-reaper");
  const std::vector<std::string> arguments{std::to_string(::getpid()), "--", "/usr/bin/npx", "-y",
                                           "@agentclientprotocol/codex-acp@1.1.7"};
  EXPECT_EQ(plain.arguments, arguments);
  // With no git_token and no claude_path set, no environment variables are added.
  EXPECT_TRUE(plain.environment.empty());

  config.git_token = "tok";
  config.claude_path = "/home/u/.local/bin/claude";
  auto full = adapter_command(config);
  auto expected = git::token_environment("tok");
  // token_environment gives six pairs for the token, and adapter_command appends
  // CLAUDE_CODE_EXECUTABLE after them. So the token block comes first, in its own order.
  ASSERT_EQ(expected.size(), 6u);
  expected.emplace_back("CLAUDE_CODE_EXECUTABLE", "/home/u/.local/bin/claude");
  EXPECT_EQ(full.environment, expected);
  EXPECT_EQ(full.environment[0], (std::pair<std::string, std::string>{"QUEVRA_GIT_TOKEN", "tok"}));
  // Index 0 carries the token itself, and index 3 is a config value left empty. The other pairs
  // are fixed only through the comparison with token_environment.
  EXPECT_EQ(full.environment[3], (std::pair<std::string, std::string>{"GIT_CONFIG_VALUE_0", ""}));
}

}  // namespace
