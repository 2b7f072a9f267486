/*
 * Checks the JSON-RPC 2.0 layer: `jsonrpc::parse` turns text into a `Message` variant holding a
 * `Request`, `Notification` or `Response`, or into an `Invalid` that carries an error code, a
 * message and whatever id could still be read. `serialize` writes messages back out. The tables
 * `kShapes` and `kInvalid` each feed more than one looping test, so a case added to either table
 * is checked by every test that loops over it. Batches, `Id` as a hash key and the standard error
 * constants are covered at the end.
 */
#include "jsonrpc/message.hpp"

#include <optional>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace {

namespace json = boost::json;
using jsonrpc::Id;
using jsonrpc::Message;
using jsonrpc::Notification;
using jsonrpc::Request;
using jsonrpc::Response;

// Responses are split by `is_error()`, so a success and a failure become separate expectations
// even though both are the same C++ type.
enum class Shape { Request, Notification, Success, Failure };

// Tests `Request` first, then `Notification`, and treats anything else as a `Response` through
// `std::get`, which throws `std::bad_variant_access` if the variant holds some other type.
Shape shape_of(const Message& message) {
  if (std::holds_alternative<Request>(message)) return Shape::Request;
  if (std::holds_alternative<Notification>(message)) return Shape::Notification;
  return std::get<Response>(message).is_error() ? Shape::Failure : Shape::Success;
}

struct ShapeCase {
  const char* text;
  Shape shape;
  // Is `nullopt` for notifications and for answers whose id is `null`; every `Request` row in
  // `kShapes` has an id, because the test dereferences it.
  std::optional<Id> id;
  const char* method;  // empty for answers
};

// Messages as the MCP and ACP peers send them, each with the shape it must be read as.
const ShapeCase kShapes[] = {
    {R"({"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{}},"jsonrpc":"2.0","id":0})",
     Shape::Request, Id(0), "initialize"},
    {R"({"jsonrpc":"2.0","id":"server-discover-probe-1","method":"server/discover","params":{}})",
     Shape::Request, Id("server-discover-probe-1"), "server/discover"},
    {R"({"method":"notifications/initialized","jsonrpc":"2.0"})", Shape::Notification, std::nullopt,
     "notifications/initialized"},
    {R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s","update":{}}})",
     Shape::Notification, std::nullopt, "session/update"},
    {R"({"jsonrpc":"2.0","id":0,"method":"session/request_permission","params":{"options":[]}})",
     Shape::Request, Id(0), "session/request_permission"},
    {R"({"jsonrpc":"2.0","id":3,"result":{"stopReason":"end_turn"}})", Shape::Success, Id(3), ""},
    {R"({"jsonrpc":"2.0","id":7,"result":null})", Shape::Success, Id(7), ""},
    {R"({"jsonrpc":"2.0","id":"a","error":{"code":-32000,"message":"Authentication required"}})",
     Shape::Failure, Id("a"), ""},
    {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})",
     Shape::Failure, std::nullopt, ""},
    {R"({"jsonrpc":"2.0","id":9007199254740993,"method":"m","params":[1,2]})", Shape::Request,
     Id(9007199254740993LL), "m"},
};

// The rows vary member order (for example, `method` before `jsonrpc`), which shows that reading
// does not depend on where the members appear in the object.
TEST(JsonRpcMessage, TellsMessagesApartByShape) {
  for (const auto& c : kShapes) {
    SCOPED_TRACE(c.text);
    auto parsed = jsonrpc::parse(c.text);
    // gtest evaluates the streamed text only when the assertion fails, so `error()` is only called
    // when `parsed` holds no value; `ASSERT` then leaves the whole test, not just this iteration.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().error.message;
    const Message& message = *parsed;
    EXPECT_EQ(shape_of(message), c.shape);
    if (const auto* request = std::get_if<Request>(&message)) {
      // Compares against `*c.id`, which relies on every `Request` row in the table carrying an id.
      EXPECT_EQ(request->id, *c.id);
      EXPECT_EQ(request->method, c.method);
    } else if (const auto* notification = std::get_if<Notification>(&message)) {
      EXPECT_EQ(notification->method, c.method);
    } else {
      // Compares optionals, so the row with `"id":null` and error -32700 must be read as an answer
      // with no id.
      EXPECT_EQ(std::get<Response>(message).id, c.id);
    }
  }
}

// Round trip: parse, serialize, then parse again. It catches any member that the writer drops,
// renames or retypes.
TEST(JsonRpcMessage, SerialisesAndReadsBackEveryShape) {
  for (const auto& c : kShapes) {
    SCOPED_TRACE(c.text);
    auto parsed = jsonrpc::parse(c.text);
    ASSERT_TRUE(parsed.has_value());
    const std::string text = jsonrpc::serialize(*parsed);
    // The written form carries the same members as the original, whatever their order.
    EXPECT_EQ(json::parse(text), json::parse(c.text));
    // Reading the written text must give a `Message` equal to the first one. For example, the id
    // 9007199254740993 is 2^53+1, which no double holds exactly, so it must stay a 64-bit integer
    // both ways.
    auto again = jsonrpc::parse(text);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *parsed);
  }
}

// Pins the exact text: `jsonrpc` comes first, then `id`, then either `method`/`params` or
// `result`/`error`. Inside an error, `data` follows `message` and is only written when it is set.
TEST(JsonRpcMessage, WritesTheMembersOfEachShape) {
  json::object data;
  data["detail"] = "x";
  jsonrpc::Error error = jsonrpc::Error::invalid_params("failed to deserialize parameters: x");
  error.data = data;
  EXPECT_EQ(
      jsonrpc::serialize(Response::failure(Id("r1"), error)),
      R"({"jsonrpc":"2.0","id":"r1","error":{"code":-32602,"message":"failed to deserialize parameters: x","data":{"detail":"x"}}})");
  // A missing id is still written, as `"id":null`, because an error answer needs the member even
  // when the request's id could not be read.
  EXPECT_EQ(jsonrpc::serialize(Response::failure(std::nullopt, jsonrpc::Error::parse_error())),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  EXPECT_EQ(jsonrpc::serialize(Response::success(Id(2), json::object())),
            R"({"jsonrpc":"2.0","id":2,"result":{}})");
  // A `nullopt` params member is left out entirely rather than written as `null`.
  EXPECT_EQ(jsonrpc::serialize(Request{Id(1), "ping", std::nullopt}),
            R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(jsonrpc::serialize(Notification{"session/cancel", json::parse(R"({"sessionId":"s"})")}),
            R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s"}})");
}

struct InvalidCase {
  const char* text;
  std::int64_t code;
  std::optional<Id> id;  // the id the error answer must carry
  const char* message_part;
};

// Text that is not JSON, including a truncated object, gives -32700 with no id. Valid JSON that is
// not a message gives -32600, carrying the id when it is a usable number or string. Ids such as
// `1.5`, `{}` or `null` cannot be echoed, so the error answer has no id; an error code just past
// the signed 64-bit maximum, or at the unsigned maximum, is refused by range.
const InvalidCase kInvalid[] = {
    {"not json", jsonrpc::code::parse_error, std::nullopt, "Parse error"},
    {R"({"jsonrpc":"2.0","id":1,"method":"m")", jsonrpc::code::parse_error, std::nullopt,
     "Parse error"},
    {"[1,2]", jsonrpc::code::invalid_request, std::nullopt, "JSON object"},
    {R"("text")", jsonrpc::code::invalid_request, std::nullopt, "JSON object"},
    {R"({"id":4,"method":"m"})", jsonrpc::code::invalid_request, Id(4), "jsonrpc"},
    {R"({"jsonrpc":"1.0","id":4,"method":"m"})", jsonrpc::code::invalid_request, Id(4), "jsonrpc"},
    {R"({"jsonrpc":"2.0","id":1.5,"method":"m"})", jsonrpc::code::invalid_request, std::nullopt,
     "id"},
    {R"({"jsonrpc":"2.0","id":{},"method":"m"})", jsonrpc::code::invalid_request, std::nullopt,
     "id"},
    {R"({"jsonrpc":"2.0","id":null,"method":"m"})", jsonrpc::code::invalid_request, std::nullopt,
     "null"},
    {R"({"jsonrpc":"2.0","id":"q","method":5})", jsonrpc::code::invalid_request, Id("q"), "method"},
    {R"({"jsonrpc":"2.0","id":"q","method":"m","params":3})", jsonrpc::code::invalid_request,
     Id("q"), "params"},
    {R"({"jsonrpc":"2.0","id":2})", jsonrpc::code::invalid_request, Id(2), "method"},
    {R"({"jsonrpc":"2.0","result":{}})", jsonrpc::code::invalid_request, std::nullopt, "method"},
    {R"({"jsonrpc":"2.0","id":2,"result":1,"error":{"code":1,"message":"m"}})",
     jsonrpc::code::invalid_request, Id(2), "either"},
    {R"({"jsonrpc":"2.0","id":2,"error":{"code":"x","message":"m"}})",
     jsonrpc::code::invalid_request, Id(2), "error.code"},
    {R"({"jsonrpc":"2.0","id":2,"error":{"code":1}})", jsonrpc::code::invalid_request, Id(2),
     "error.message"},
    {R"({"jsonrpc":"2.0","id":2,"error":{"code":9223372036854775808,"message":"m"}})",
     jsonrpc::code::invalid_request, Id(2), "64-bit signed range"},
    {R"({"jsonrpc":"2.0","id":2,"error":{"code":18446744073709551615,"message":"m"}})",
     jsonrpc::code::invalid_request, Id(2), "64-bit signed range"},
    {R"({"jsonrpc":"2.0","id":null,"result":{}})", jsonrpc::code::invalid_request, std::nullopt,
     "id"},
};

// `message_part` is matched as a substring, so the tests keep working if the surrounding wording
// changes but the key word stays.
TEST(JsonRpcMessage, RejectsWhatIsNotAMessageWithTheAnswerItCallsFor) {
  for (const auto& c : kInvalid) {
    SCOPED_TRACE(c.text);
    auto parsed = jsonrpc::parse(c.text);
    ASSERT_FALSE(parsed.has_value());
    const jsonrpc::Invalid& invalid = parsed.error();
    EXPECT_EQ(invalid.error.code, c.code);
    EXPECT_NE(invalid.error.message.find(c.message_part), std::string::npos)
        << invalid.error.message;
    EXPECT_EQ(invalid.id, c.id);
    // `response()` must turn the rejection into an error answer addressed to the same id that the
    // rejection recorded.
    const Response answer = invalid.response();
    EXPECT_TRUE(answer.is_error());
    EXPECT_EQ(answer.id, c.id);
  }
}

// `meant_as_answer` is expected true for method-less objects with an id (a fractional or
// overflowing error code, an id alone, or a result without `jsonrpc`). It is expected false when a
// method is present, when the text is not an object, or when it is not JSON at all.
TEST(JsonRpcMessage, TellsAnInvalidMessageWithoutAMethodAsMeantForAnAnswer) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"jsonrpc":"2.0","id":2,"error":{"code":1.5,"message":"m"}})", true},
      {R"({"jsonrpc":"2.0","id":2,"error":{"code":1e400,"message":"m"}})", true},
      {R"({"jsonrpc":"2.0","id":2})", true},
      {R"({"id":2,"result":{}})", true},
      {R"({"jsonrpc":"2.0","id":2,"method":"m","params":3})", false},
      {R"({"jsonrpc":"2.0","id":2,"method":7})", false},
      {"[1,2]", false},
      {"not json", false},
  };
  for (const auto& [text, meant_as_answer] : cases) {
    SCOPED_TRACE(text);
    auto parsed = jsonrpc::parse(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().meant_as_answer, meant_as_answer);
  }
}

// A top-level array is read element by element. A bad element (here the number 7) becomes an
// `Invalid` in its slot without failing the rest. A single object comes back as a plain `Message`.
TEST(JsonRpcBatch, ReadsEachElementOnItsOwnAndWritesAnswersAsAnArray) {
  auto batch = jsonrpc::parse_message_or_batch(
      R"([{"jsonrpc":"2.0","id":1,"method":"ping"},7,{"jsonrpc":"2.0","method":"n"}])");
  ASSERT_TRUE(batch.has_value());
  const auto& elements = std::get<jsonrpc::Batch>(*batch);
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(*elements[0], Message(Request{Id(1), "ping", std::nullopt}));
  ASSERT_FALSE(elements[1].has_value());
  EXPECT_EQ(elements[1].error().error.code, jsonrpc::code::invalid_request);
  EXPECT_EQ(*elements[2], Message(Notification{"n", std::nullopt}));

  auto one = jsonrpc::parse_message_or_batch(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(std::get<Message>(*one), Message(Request{Id(2), "ping", std::nullopt}));

  // These fail as a whole rather than per element: an empty array, text that does not parse, and a
  // lone object without a method.
  const std::pair<const char*, const char*> refused[] = {
      {"[]", "a batch must hold at least one message"},
      {"[1,", "Parse error"},
      {R"({"jsonrpc":"2.0"})", "a message needs a method"},
  };
  for (const auto& [text, message] : refused) {
    auto parsed = jsonrpc::parse_message_or_batch(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_NE(parsed.error().error.message.find(message), std::string::npos) << text;
  }

  // A vector of answers is written as one compact JSON array in the vector's order, with each
  // element in the same form as a single answer.
  EXPECT_EQ(jsonrpc::serialize(std::vector<Response>{
                Response::success(Id(1), json::object()),
                Response::failure(std::nullopt, jsonrpc::Error::invalid_request())}),
            R"([{"jsonrpc":"2.0","id":1,"result":{}},)"
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}}])");
}

// The byte `\xff` can never appear in UTF-8, so the text is refused as a parse error (-32700)
// rather than as an invalid request.
TEST(JsonRpcMessage, RejectsTextThatIsNotUtf8) {
  auto parsed = jsonrpc::parse("{\"jsonrpc\":\"2.0\",\"method\":\"m\xff\"}");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().error.code, jsonrpc::code::parse_error);
}

// `Id(1)` and `Id("1")` hash and compare as different keys, so a pending-request set keeps both.
// `describe()` quotes strings with JSON escaping. `from_json` refuses an unsigned value above the
// signed 64-bit range, and it refuses booleans.
TEST(JsonRpcId, NumbersAndTextsAreDistinctKeys) {
  std::unordered_set<Id> pending{Id(1), Id("1"), Id(0)};
  EXPECT_EQ(pending.size(), 3u);
  EXPECT_TRUE(pending.contains(Id("1")));
  EXPECT_FALSE(pending.contains(Id(2)));
  EXPECT_EQ(Id(1).describe(), "1");
  EXPECT_EQ(Id("a\"b").describe(), R"("a\"b")");
  EXPECT_FALSE(Id::from_json(json::value(18446744073709551615ULL)).has_value());
  EXPECT_FALSE(Id::from_json(json::value(true)).has_value());
}

// Each factory must give the standard JSON-RPC code and text, with no `data`; callers add `data`
// themselves, as `WritesTheMembersOfEachShape` does.
TEST(JsonRpcError, StandardCodesAndTexts) {
  struct {
    jsonrpc::Error error;
    std::int64_t code;
    const char* message;
  } const cases[] = {
      {jsonrpc::Error::parse_error(), -32700, "Parse error"},
      {jsonrpc::Error::invalid_request(), -32600, "Invalid Request"},
      {jsonrpc::Error::method_not_found(), -32601, "Method not found"},
      {jsonrpc::Error::invalid_params(), -32602, "Invalid params"},
      {jsonrpc::Error::internal_error(), -32603, "Internal error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code, c.code);
    EXPECT_EQ(c.error.message, c.message);
    EXPECT_FALSE(c.error.data.has_value());
  }
}

}  // namespace
