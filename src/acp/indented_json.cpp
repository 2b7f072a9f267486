/*
 * Renders JSON recursively: write_value walks arrays and objects, indenting each nested line by
 * its depth, and hands scalars to Boost.JSON's compact serializer. The caller writes a child's
 * indent, and the closing bracket goes at the parent's depth.
 */
#include "acp/indented_json.hpp"

#include <boost/json/serialize.hpp>

namespace acp {

namespace json = boost::json;

namespace {

void write_indent(std::string& out, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void write_value(std::string& out, const json::value& value, int depth) {
  if (const auto* array = value.if_array()) {
    if (array->empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < array->size(); ++i) {
      write_indent(out, depth + 1);
      write_value(out, (*array)[i], depth + 1);
      // Every element but the last gets a comma; for example, [1,2] at depth 0 gives "[\n  1,\n
      // 2\n]".
      out += i + 1 < array->size() ? ",\n" : "\n";
    }
    write_indent(out, depth);
    out += ']';
    return;
  }
  if (const auto* object = value.if_object()) {
    if (object->empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    std::size_t index = 0;
    for (const auto& member : *object) {
      write_indent(out, depth + 1);
      // Keys are serialized as JSON strings, so quotes and control characters in them are escaped.
      out += json::serialize(json::string_view(member.key()));
      out += ": ";
      write_value(out, member.value(), depth + 1);
      out += ++index < object->size() ? ",\n" : "\n";
    }
    write_indent(out, depth);
    out += '}';
    return;
  }
  // Strings, numbers, booleans and null print compactly on the current line.
  out += json::serialize(value);
}

}  // namespace

std::string to_indented_json(const json::value& value) {
  std::string out;
  write_value(out, value, 0);
  return out;
}

}  // namespace acp
