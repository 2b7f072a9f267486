#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

// Parameter records of tools: one description of the record gives both its JSON Schema
// (dialect 2020-12) and the decoder of a call's arguments into it.
namespace mcp {

// The JSON reader's text for why a value does not decode into a record.
struct DecodeFailure {
  std::string text;
};

// Called by a decode result's value() on a failure; check the result instead.
[[noreturn]] void throw_exception_from_error(const DecodeFailure& failure,
                                             const boost::source_location& where);

namespace detail {

enum class FieldKind { Text, OptionalText };

struct FieldSpec {
  std::string key;
  FieldKind kind;
  std::optional<std::string> description;
};

// The reader's texts, as names of JSON types and the field at fault.
std::string json_type_name(const boost::json::value& value);
DecodeFailure missing_field(const std::string& key);
DecodeFailure invalid_type(const std::string& key, const boost::json::value& value,
                           const char* expected);

}  // namespace detail

// One field of the record T: a required text or an optional text (which may also be null).
template <class T>
struct Field {
  detail::FieldSpec spec;
  // Stores the value found under the key (nullptr when the key is absent).
  std::function<std::optional<DecodeFailure>(T&, const boost::json::value*)> store;
};

template <class T>
Field<T> field(std::string key, std::string T::*member,
               std::optional<std::string> description = std::nullopt) {
  Field<T> out{{key, detail::FieldKind::Text, std::move(description)}, {}};
  out.store = [member, key](T& record,
                            const boost::json::value* value) -> std::optional<DecodeFailure> {
    if (!value) return detail::missing_field(key);
    if (!value->is_string()) return detail::invalid_type(key, *value, "a string");
    record.*member = std::string(value->get_string());
    return std::nullopt;
  };
  return out;
}

template <class T>
Field<T> field(std::string key, std::optional<std::string> T::*member,
               std::optional<std::string> description = std::nullopt) {
  Field<T> out{{key, detail::FieldKind::OptionalText, std::move(description)}, {}};
  out.store = [member, key](T& record,
                            const boost::json::value* value) -> std::optional<DecodeFailure> {
    if (!value || value->is_null()) {
      record.*member = std::nullopt;
      return std::nullopt;
    }
    if (!value->is_string()) return detail::invalid_type(key, *value, "a string or null");
    record.*member = std::string(value->get_string());
    return std::nullopt;
  };
  return out;
}

// The input schema of a record with these fields, in field order, without a title or a
// description of its own.
boost::json::object object_schema(const std::vector<detail::FieldSpec>& fields);

// A parameter record: its fields in order. Keys are matched exactly; other keys are ignored.
template <class T>
class Record {
 public:
  Record(std::vector<Field<T>> fields) : fields_(std::move(fields)) {}

  boost::json::object schema() const {
    std::vector<detail::FieldSpec> specs;
    for (const auto& f : fields_) specs.push_back(f.spec);
    return object_schema(specs);
  }

  boost::system::result<T, DecodeFailure> decode(const boost::json::object& arguments) const {
    T record{};
    for (const auto& f : fields_) {
      if (auto failure = f.store(record, arguments.if_contains(f.spec.key))) {
        return boost::system::result<T, DecodeFailure>(boost::system::in_place_error, *failure);
      }
    }
    return record;
  }

 private:
  std::vector<Field<T>> fields_;
};

}  // namespace mcp
