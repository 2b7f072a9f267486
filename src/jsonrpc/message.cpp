/*
 * Reads and writes JSON-RPC 2.0 messages with Boost.JSON. parse and parse_message_or_batch turn
 * text into a JSON value, and read_message sorts an object into a Request, Notification or
 * Response. Every rejection becomes an Invalid that holds the JSON-RPC error to answer with and,
 * where it could be read, the id to answer to. A batch parses each element on its own, so one bad
 * element leaves the others usable. to_json and serialize go the other way, wrapping each message
 * in the "jsonrpc": "2.0" envelope.
 */
#include "jsonrpc/message.hpp"

#include <limits>
#include <stdexcept>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace jsonrpc {

namespace json = boost::json;

boost::json::value Id::to_json() const {
  if (is_number()) return json::value(number());
  return json::value(text());
}

// Ids are integers in the signed 64-bit range, or strings. Null, fractions, booleans, objects,
// arrays and unsigned values past that range give no id; 9223372036854775808 is one such value.
std::optional<Id> Id::from_json(const json::value& value) {
  if (value.is_int64()) return Id(value.get_int64());
  if (value.is_uint64()) {
    if (value.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return Id(static_cast<std::int64_t>(value.get_uint64()));
  }
  if (value.is_string()) return Id(std::string(value.get_string()));
  return std::nullopt;
}

std::string Id::describe() const {
  if (is_number()) return std::to_string(number());
  // A text id is shown in JSON form, quoted and escaped, so the text abc is shown as "abc" and
  // cannot be taken for a number.
  return json::serialize(json::value(text()));
}

Error Error::parse_error(std::string message) {
  return {code::parse_error, std::move(message), {}};
}
Error Error::invalid_request(std::string message) {
  return {code::invalid_request, std::move(message), {}};
}
Error Error::method_not_found(std::string message) {
  return {code::method_not_found, std::move(message), {}};
}
Error Error::invalid_params(std::string message) {
  return {code::invalid_params, std::move(message), {}};
}
Error Error::internal_error(std::string message) {
  return {code::internal_error, std::move(message), {}};
}

json::value Error::to_json() const {
  json::object object;
  object["code"] = code;
  object["message"] = message;
  // data is written only when set, so errors from the factories above, which leave it empty, carry
  // just code and message.
  if (data) object["data"] = *data;
  return object;
}

Response Response::success(Id id, json::value result) {
  // The alternative is picked by index: 0 holds the result, 1 the error.
  return {std::move(id),
          std::variant<json::value, Error>(std::in_place_index<0>, std::move(result))};
}

Response Response::failure(std::optional<Id> id, Error error) {
  return {std::move(id),
          std::variant<json::value, Error>(std::in_place_index<1>, std::move(error))};
}

namespace {

Invalid invalid_shape(std::string message, std::optional<Id> id = std::nullopt) {
  return {Error::invalid_request(std::move(message)), std::move(id)};
}

// Reads the error object of a failed answer.
boost::system::result<Error, Invalid> read_error(const json::value& value,
                                                 const std::optional<Id>& id) {
  const json::object* object = value.if_object();
  if (!object) return invalid_shape("error must be an object", id);
  const json::value* code = object->if_contains("code");
  if (!code || !(code->is_int64() || code->is_uint64())) {
    return invalid_shape("error.code must be an integer", id);
  }
  // An unsigned value past the signed range cannot be a code (and would not convert).
  if (code->is_uint64() &&
      code->get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return invalid_shape("error.code must be an integer in the 64-bit signed range", id);
  }
  const json::value* message = object->if_contains("message");
  if (!message || !message->is_string()) return invalid_shape("error.message must be a string", id);
  Error error{code->is_int64() ? code->get_int64() : static_cast<std::int64_t>(code->get_uint64()),
              std::string(message->get_string()),
              {}};
  if (const json::value* data = object->if_contains("data")) error.data = *data;
  return error;
}

Parsed read_response(const json::object& object, std::optional<Id> id) {
  const json::value* result = object.if_contains("result");
  const json::value* error = object.if_contains("error");
  // When both members are present the message is refused. An error answer may have a null id and
  // is then answered with none, while a success must have an id.
  if (result && error) return invalid_shape("an answer has either result or error", id);
  if (error) {
    auto read = read_error(*error, id);
    if (!read) return read.error();
    return Message(Response::failure(std::move(id), std::move(*read)));
  }
  if (!id) return invalid_shape("a successful answer needs an id");
  return Message(Response::success(std::move(*id), *result));
}

Parsed read_message(const json::object* object) {
  if (!object) return invalid_shape("a message must be a JSON object");

  const json::value* raw_id = object->if_contains("id");
  // The id is read before any other check, so that a refusal of the version, method or params can
  // still name the id to answer to.
  std::optional<Id> id = raw_id ? Id::from_json(*raw_id) : std::nullopt;
  const json::value* version = object->if_contains("jsonrpc");
  if (!version || !version->is_string() || version->get_string() != "2.0") {
    return invalid_shape("jsonrpc must be \"2.0\"", id);
  }
  // An id that is present, not null and unreadable is refused with no id, since there is nothing
  // to answer to. A null id passes here and is judged later by the kind of message.
  if (raw_id && !id && !raw_id->is_null()) {
    return invalid_shape("id must be an integer or a string");
  }

  if (const json::value* method = object->if_contains("method")) {
    if (!method->is_string()) return invalid_shape("method must be a string", id);
    std::optional<json::value> params;
    if (const json::value* raw_params = object->if_contains("params")) {
      if (!raw_params->is_object() && !raw_params->is_array()) {
        return invalid_shape("params must be an object or an array", id);
      }
      params = *raw_params;
    }
    std::string name(method->get_string());
    // A missing id member makes a notification; an explicit null id on a method call is refused
    // just below.
    if (!raw_id) return Message(Notification{std::move(name), std::move(params)});
    if (!id) return invalid_shape("a request id must not be null");
    return Message(Request{std::move(*id), std::move(name), std::move(params)});
  }

  // A result or error without an id member falls through to the refusal below.
  if (raw_id && (object->contains("result") || object->contains("error"))) {
    return read_response(*object, std::move(id));
  }
  return invalid_shape("a message needs a method, or an id with a result or an error", id);
}

}  // namespace

Parsed from_json(const json::value& value) {
  const json::object* object = value.if_object();
  Parsed parsed = read_message(object);
  // Only failures from an object without a method member get marked meant_as_answer; successes,
  // non-object values and failed method calls pass unchanged.
  if (parsed || !object || object->contains("method")) return parsed;
  Invalid invalid = std::move(parsed).error();
  invalid.meant_as_answer = true;
  return invalid;
}

Parsed parse(std::string_view text) {
  boost::system::error_code failure;
  json::value value = json::parse(text, failure);
  if (failure)
    return Invalid{Error::parse_error("Parse error: " + failure.message()), std::nullopt};
  return from_json(value);
}

boost::system::result<MessageOrBatch, Invalid> parse_message_or_batch(std::string_view text) {
  boost::system::error_code failure;
  json::value value = json::parse(text, failure);
  if (failure)
    return Invalid{Error::parse_error("Parse error: " + failure.message()), std::nullopt};
  const json::array* elements = value.if_array();
  if (!elements) {
    Parsed one = from_json(value);
    if (!one) return std::move(one).error();
    return MessageOrBatch(std::move(one).value());
  }
  // An empty array is refused as a whole, with no id. Otherwise each element keeps its own Parsed,
  // success or Invalid, in array order.
  if (elements->empty()) return invalid_shape("a batch must hold at least one message");
  Batch batch;
  batch.reserve(elements->size());
  for (const json::value& element : *elements) batch.push_back(from_json(element));
  return MessageOrBatch(std::move(batch));
}

namespace {

json::object envelope() {
  json::object object;
  object["jsonrpc"] = "2.0";
  return object;
}

json::value params_or_nothing(json::object object, const std::optional<json::value>& params) {
  if (params) object["params"] = *params;
  return object;
}

}  // namespace

json::value to_json(const Message& message) {
  if (const auto* request = std::get_if<Request>(&message)) {
    json::object object = envelope();
    object["id"] = request->id.to_json();
    object["method"] = request->method;
    return params_or_nothing(std::move(object), request->params);
  }
  if (const auto* notification = std::get_if<Notification>(&message)) {
    json::object object = envelope();
    object["method"] = notification->method;
    return params_or_nothing(std::move(object), notification->params);
  }
  const auto& response = std::get<Response>(message);
  json::object object = envelope();
  // An answer without an id is written with "id": null.
  object["id"] = response.id ? response.id->to_json() : json::value(nullptr);
  if (response.is_error()) {
    object["error"] = response.error().to_json();
  } else {
    object["result"] = response.result();
  }
  return object;
}

std::string serialize(const Message& message) {
  return json::serialize(to_json(message));
}

// Writes the answers as one JSON array in the given order; an empty list gives [].
std::string serialize(const std::vector<Response>& responses) {
  json::array answers;
  answers.reserve(responses.size());
  for (const Response& response : responses) answers.push_back(to_json(response));
  return json::serialize(answers);
}

// Found by argument-dependent lookup when value() is taken from a boost::system::result holding an
// Invalid; it throws std::runtime_error carrying the error's message.
[[noreturn]] void throw_exception_from_error(const Invalid& invalid,
                                             const boost::source_location&) {
  throw std::runtime_error(invalid.error.message);
}

[[noreturn]] void throw_exception_from_error(const Error& error, const boost::source_location&) {
  throw std::runtime_error(error.message);
}

}  // namespace jsonrpc
