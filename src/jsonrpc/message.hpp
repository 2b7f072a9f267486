#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/assert/source_location.hpp>
#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

// JSON-RPC 2.0 messages: what they are, how to tell them apart, how to read and write them.
// Nothing here knows a transport or a method.
namespace jsonrpc {

// The id of a request: an integer or a text. A number with a fractional part is not an id.
class Id {
 public:
  template <std::integral Number>
  requires(!std::same_as<Number, bool>) Id(Number number)
      : value_(static_cast<std::int64_t>(number)) {}
  Id(std::string text) : value_(std::move(text)) {}
  Id(const char* text) : value_(std::string(text)) {}

  bool is_number() const { return value_.index() == 0; }
  bool is_text() const { return value_.index() == 1; }
  std::int64_t number() const { return std::get<0>(value_); }
  const std::string& text() const { return std::get<1>(value_); }

  boost::json::value to_json() const;
  // Reads an id; nothing for null, a fraction, a number beyond 64 bits or any other type.
  static std::optional<Id> from_json(const boost::json::value& value);
  // A readable form for diagnostics: the number, or the text in double quotes.
  std::string describe() const;

  friend bool operator==(const Id&, const Id&) = default;

 private:
  friend struct std::hash<Id>;
  std::variant<std::int64_t, std::string> value_;
};

// The standard error codes.
namespace code {
inline constexpr std::int64_t parse_error = -32700;
inline constexpr std::int64_t invalid_request = -32600;
inline constexpr std::int64_t method_not_found = -32601;
inline constexpr std::int64_t invalid_params = -32602;
inline constexpr std::int64_t internal_error = -32603;
}  // namespace code

// The error object of a failed answer.
struct Error {
  std::int64_t code = code::internal_error;
  std::string message;
  std::optional<boost::json::value> data;

  static Error parse_error(std::string message = "Parse error");
  static Error invalid_request(std::string message = "Invalid Request");
  static Error method_not_found(std::string message = "Method not found");
  static Error invalid_params(std::string message = "Invalid params");
  static Error internal_error(std::string message = "Internal error");

  boost::json::value to_json() const;
  friend bool operator==(const Error&, const Error&) = default;
};

// Called by result<T, Error>::value() on an error; check the result instead.
[[noreturn]] void throw_exception_from_error(const Error& error,
                                             const boost::source_location& where);

// A call that expects an answer with the same id.
struct Request {
  Id id;
  std::string method;
  std::optional<boost::json::value> params;  // an object or an array when present
  friend bool operator==(const Request&, const Request&) = default;
};

// A call that expects no answer.
struct Notification {
  std::string method;
  std::optional<boost::json::value> params;
  friend bool operator==(const Notification&, const Notification&) = default;
};

// The answer to a request: its result, or an error. The id is absent (null on the wire) only in
// the error answer to a message whose id could not be read.
struct Response {
  std::optional<Id> id;
  std::variant<boost::json::value, Error> outcome;

  static Response success(Id id, boost::json::value result);
  static Response failure(std::optional<Id> id, Error error);

  bool is_error() const { return outcome.index() == 1; }
  const boost::json::value& result() const { return std::get<0>(outcome); }
  const Error& error() const { return std::get<1>(outcome); }
  friend bool operator==(const Response&, const Response&) = default;
};

using Message = std::variant<Request, Notification, Response>;

// Why a text or value is not a message, with the error answer that it calls for.
struct Invalid {
  Error error;           // -32700 for a text that is not JSON, -32600 for a wrong shape
  std::optional<Id> id;  // the id of the offending message when it could be read
  // An object without a method: whatever is wrong with it, it can only have been meant as the
  // answer to the request of `id`, so the peer that sent that request must not wait on.
  bool meant_as_answer = false;
  Response response() const { return Response::failure(id, error); }
};

// Called by Parsed::value() on an Invalid; check the result instead.
[[noreturn]] void throw_exception_from_error(const Invalid& invalid,
                                             const boost::source_location& where);

using Parsed = boost::system::result<Message, Invalid>;

// Tells a request (method and id), a notification (method, no id) and an answer (id with result or
// error) apart by their shape.
Parsed from_json(const boost::json::value& value);
// Parses one message from its JSON text (a line of a stream or the body of a post).
Parsed parse(std::string_view text);

// A batch: each element of a JSON array read as a message on its own, in order.
using Batch = std::vector<Parsed>;
using MessageOrBatch = std::variant<Message, Batch>;

// Reads a text that holds one message or a batch of them (a JSON array). Not JSON: -32700; an
// empty array: -32600 "a batch must hold at least one message"; one message that is not valid:
// as `parse` answers. An element of a batch that is not a message stays in the batch as its
// Invalid, so that it gets its own error answer there.
boost::system::result<MessageOrBatch, Invalid> parse_message_or_batch(std::string_view text);

boost::json::value to_json(const Message& message);
// The compact JSON text of a message.
std::string serialize(const Message& message);
// The compact JSON text of the answers to a batch: an array of them, in order.
std::string serialize(const std::vector<Response>& responses);

}  // namespace jsonrpc

template <>
struct std::hash<jsonrpc::Id> {
  std::size_t operator()(const jsonrpc::Id& id) const noexcept {
    return std::hash<std::variant<std::int64_t, std::string>>()(id.value_);
  }
};
