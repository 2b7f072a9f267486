/*
 * Holds the non-template half of parameter records: the failure texts that decoding reports and
 * the JSON Schema built from field specs. Record::schema passes its specs to object_schema. Each
 * field's store builds its failures with missing_field and invalid_type, whose wording names the
 * JSON type that was actually found.
 */
#include "mcp/params.hpp"

#include <stdexcept>

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

namespace mcp {

namespace json = boost::json;

void throw_exception_from_error(const DecodeFailure& failure, const boost::source_location&) {
  // A decode result's value() calls this on failure, so the failure text surfaces as
  // std::invalid_argument.
  throw std::invalid_argument(failure.text);
}

namespace detail {

std::string json_type_name(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null:
      return "null";
    case json::kind::bool_:
      // Scalars quote their JSON text, for example "boolean `true`". A string keeps its JSON
      // quotes, as in: string "abc".
      return "boolean `" + json::serialize(value) + "`";
    case json::kind::int64:
    case json::kind::uint64:
      return "integer `" + json::serialize(value) + "`";
    case json::kind::double_:
      return "floating point `" + json::serialize(value) + "`";
    case json::kind::string:
      return "string " + json::serialize(value);
    case json::kind::array:
      return "sequence";
    case json::kind::object:
      return "map";
  }
  return "value";
}

DecodeFailure missing_field(const std::string& key) {
  return {"missing field `" + key + "`"};
}

DecodeFailure invalid_type(const std::string& key, const json::value& value, const char* expected) {
  // Key "path" given 3 reads: invalid type: integer `3`, expected a string for field `path`.
  return {"invalid type: " + json_type_name(value) + ", expected " + expected + " for field `" +
          key + "`"};
}

}  // namespace detail

json::object object_schema(const std::vector<detail::FieldSpec>& fields) {
  json::object properties;
  json::array required;
  for (const auto& f : fields) {
    json::object property;
    if (f.description) property["description"] = *f.description;
    // A required text is typed "string" and listed as required. An optional text also allows null
    // and is never required.
    if (f.kind == detail::FieldKind::Text) {
      property["type"] = "string";
      required.emplace_back(f.key);
    } else {
      property["type"] = json::array{"string", "null"};
    }
    properties[f.key] = std::move(property);
  }
  json::object schema;
  schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  // When no field is required, the "required" key is left out rather than given an empty array.
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

}  // namespace mcp
