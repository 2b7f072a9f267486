/*
 * Drives MCP request handling with a `Greeter` handler that offers two tools. `initialize`
 * negotiates a protocol version and describes the server. `handle_request` answers `ping`,
 * `tools/list`, `tools/call` and unknown methods. The helpers parse a request and run
 * `handle_request` to completion on a private `io_context`, so each case compares the exact
 * serialized answer.
 */
#include "mcp/protocol.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace {

namespace json = boost::json;

struct Greeting {
  std::string name;
};

class Greeter : public mcp::Handler {
 public:
  Greeter() {
    // The field has no description, so the listed schema shows only its type.
    static const mcp::Record<Greeting> greeting({mcp::field("name", &Greeting::name)});
    router_.add("greet", "Greets.", greeting,
                std::function([](Greeting g) -> boost::asio::awaitable<mcp::ToolOutcome> {
                  co_return mcp::CallToolResult::text("hello " + g.name);
                }));
    // A tool that takes no arguments ignores any it is given, and its schema has empty properties
    // and no `required` list.
    router_.add("nothing", "Takes nothing.", []() -> boost::asio::awaitable<mcp::ToolOutcome> {
      co_return mcp::CallToolResult::text("done");
    });
  }
  mcp::ServerInfo get_info() const override {
    auto info = mcp::ServerInfo::with_defaults("greeter", "2.0");
    info.instructions = "Say hello.";
    return info;
  }
  const mcp::ToolRouter& tools() const override { return router_; }

 private:
  mcp::ToolRouter router_;
};

// Uses `EXPECT` rather than `ASSERT` because gtest's `ASSERT` only works in functions returning
// `void`; `std::get` throws if the text is not a request.
jsonrpc::Request request(const char* text) {
  auto parsed = jsonrpc::parse(text);
  EXPECT_TRUE(parsed.has_value());
  return std::get<jsonrpc::Request>(*parsed);
}

// Each call uses its own `io_context` and a new `Greeter`. `run()` returns once the coroutine
// finishes, and `future.get()` then yields the answer or rethrows what the coroutine threw.
std::string answer(const char* text) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(
      io, mcp::handle_request(std::make_shared<Greeter>(), request(text)), boost::asio::use_future);
  io.run();
  return jsonrpc::serialize(future.get());
}

// A requested version that the server supports is echoed back. An unsupported one, whether older
// or newer, is answered with the same fallback: the last version in the table that echoes itself.
TEST(McpProtocol, InitializeAgreesOnAVersionAndTellsWhoWeAre) {
  struct {
    const char* requested;
    const char* agreed;
  } const cases[] = {
      {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"}, {"2025-11-25", "2025-11-25"},
      {"2024-11-05", "2025-11-25"}, {"2026-07-28", "2025-11-25"},
  };
  Greeter greeter;
  for (const auto& c : cases) {
    const std::string text =
        std::string(
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")") +
        c.requested + R"(","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})";
    auto initialized = mcp::initialize(greeter, request(text.c_str()));
    ASSERT_TRUE(initialized.has_value());
    EXPECT_EQ(initialized->protocol_version, c.agreed);
    EXPECT_EQ(
        jsonrpc::serialize(initialized->response),
        std::string(R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":")") + c.agreed +
            R"(","capabilities":{"tools":{}},"serverInfo":{"name":"greeter","version":"2.0"},"instructions":"Say hello."}})");
  }
  // Without `protocolVersion`, `initialize` returns an invalid-params error instead of a response.
  auto refused = mcp::initialize(
      greeter, request(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, jsonrpc::code::invalid_params);
}

// Extra arguments such as `"x":1` are ignored. Decoding failures become -32602 with the `"failed
// to deserialize parameters: "` prefix. Tool names match case-sensitively, `arguments` must be an
// object, and a missing `params.name` gets its own text. An unknown method gets -32601.
TEST(McpProtocol, AnswersTheMethodsOfASession) {
  struct {
    const char* request;
    const char* answer;
  } const cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"greet","arguments":{"name":"ann","x":1}}})",
       R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"hello ann"}],"isError":false}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"greet"}})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"failed to deserialize parameters: missing field `name`"}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"greet","arguments":{"name":7}}})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"failed to deserialize parameters: invalid type: integer `7`, expected a string for field `name`"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"nothing","arguments":{"any":1}}})",
       R"({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"done"}],"isError":false}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"Greet","arguments":{}}})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Unknown tool: Greet"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"greet","arguments":[]}})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"failed to deserialize parameters: arguments must be an object"}})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{}})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"tools/call needs a tool name as params.name"}})"},
      {R"({"jsonrpc":"2.0","id":"s","method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":"s","error":{"code":-32601,"message":"Method not found"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.request), c.answer) << c.request;
}

// Tools must be listed in the order of their `add` calls, each with a name, a description and the
// schema from its `Record`.
TEST(McpProtocol, ListsToolsInTheOrderTheyWereAdded) {
  const json::value listed =
      json::parse(answer(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
  const auto& tools = listed.at("result").at("tools").as_array();
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(
      json::serialize(tools[0]),
      R"({"name":"greet","description":"Greets.","inputSchema":{"$schema":"https://json-schema.org/draft/2020-12/schema","type":"object","properties":{"name":{"type":"string"}},"required":["name"]}})");
  EXPECT_EQ(
      json::serialize(tools[1].at("inputSchema")),
      R"({"$schema":"https://json-schema.org/draft/2020-12/schema","type":"object","properties":{}})");
}

}  // namespace
