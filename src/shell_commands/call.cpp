/*
 * Reads the typed arguments of one shell command call out of its JSON object. Each wrong argument
 * is refused with an error that names the key and the command. find looks up raw values, and
 * required turns a missing key into a refusal. text, optional_text and optional_boolean check each
 * value's kind. target_label and channel derive a window label and a reply channel from the
 * arguments, and the optional readers treat a missing value and null alike.
 */
#include "shell_commands/call.hpp"

#include <fmt/format.h>

namespace shell_commands {

namespace json = boost::json;

using shell::json_kind_name;

const json::value* Call::find(std::string_view key) const {
  return invocation_.args.if_contains(key);
}

error::Error Call::invalid(std::string_view key, std::string_view message) const {
  return error::Error::refused(
      fmt::format("invalid args `{}` for command `{}`: {}", key, invocation_.command, message));
}

error::Result<std::string> Call::text(std::string_view key) const {
  const json::value* v = TRY(required(key));
  if (!v->is_string())
    return invalid(key, fmt::format("invalid type: {}, expected a string", json_kind_name(*v)));
  return std::string(v->get_string());
}

error::Result<std::optional<std::string>> Call::optional_text(std::string_view key) const {
  const json::value* v = find(key);
  // Null counts as absent, so a page may pass null to leave an optional argument unset.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string())
    return invalid(key, fmt::format("invalid type: {}, expected a string", json_kind_name(*v)));
  return std::optional<std::string>(std::string(v->get_string()));
}

error::Result<const json::value*> Call::required(std::string_view key) const {
  const json::value* v = find(key);
  if (!v)
    return invalid(key,
                   fmt::format("command {} missing required key {}", invocation_.command, key));
  return v;
}

error::Result<std::optional<bool>> Call::optional_boolean(std::string_view key) const {
  const json::value* v = find(key);
  if (!v || v->is_null()) return std::optional<bool>();
  if (!v->is_bool())
    return invalid(key, fmt::format("invalid type: {}, expected a boolean", json_kind_name(*v)));
  return std::optional<bool>(v->get_bool());
}

error::Result<std::string> Call::target_label() const {
  auto label = TRY(optional_text("label"));
  // A null or missing label falls back to the window the call came from; a label that is not a
  // string is refused instead.
  return label ? *label : invocation_.window;
}

std::optional<shell::Channel> Call::channel(const json::value* reference) const {
  const json::value* id = reference && reference->is_object()
                              ? reference->get_object().if_contains("__channel")
                              : nullptr;
  // Without a channel sink on the invocation no channel can be built, so even a well-formed
  // reference yields none.
  if (!id || !invocation_.channel_sink) return std::nullopt;
  std::string channel_id;
  if (id->is_string()) {
    channel_id = id->get_string();
  } else if (id->is_int64()) {
    channel_id = std::to_string(id->get_int64());
  } else if (id->is_uint64()) {
    channel_id = std::to_string(id->get_uint64());
  } else {
    return std::nullopt;
  }
  return shell::Channel(std::move(channel_id), invocation_.channel_sink());
}

json::value position_json(shell::PhysicalPosition p) {
  return json::object{{"x", p.x}, {"y", p.y}};
}
json::value size_json(shell::PhysicalSize s) {
  return json::object{{"width", s.width}, {"height", s.height}};
}

}  // namespace shell_commands
