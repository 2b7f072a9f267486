// The web-view, event, app and resource parts, and the parts that Linux does not offer.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "shell_commands/call.hpp"
#include "shell_commands/menu_store.hpp"

namespace shell_commands {

namespace json = boost::json;

namespace {

// Event names: letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view event) {
  // An empty name fails before the loop. Each character is then tested against ASCII ranges only,
  // so any other byte rejects the name, including every byte of a multi-byte UTF-8 character.
  // Example: "app:ready" passes, while "app ready" fails at the space.
  if (event.empty()) return false;
  for (const char c : event) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Reads the required "event" text and checks it. The error quotes the rejected name, so the page
// sees which one failed.
error::Result<std::string> event_name(const Call& call) {
  auto event = TRY(call.text("event"));
  if (!valid_event_name(event)) {
    return call.invalid("event",
                        fmt::format("invalid event name `{}`: only alphanumeric characters "
                                    "and `-`, `/`, `:`, `_` are allowed",
                                    event));
  }
  return event;
}

// A missing "payload" becomes JSON null, so `emit` and `emit_to` always hand the app a value.
json::value payload_of(const Call& call) {
  const json::value* payload = call.find("payload");
  return payload ? *payload : json::value(nullptr);
}

// A target is a label, or an object naming one ({"kind": "AnyLabel", "label": ...}).
error::Result<std::string> target_of(const Call& call) {
  // A string target is the label itself. An object counts only for its "label" string, and its
  // "kind" is not read. Anything else, including an object with no label, is rejected.
  const json::value* target = call.find("target");
  if (target && target->is_string()) return std::string(target->get_string());
  if (target && target->is_object()) {
    if (const auto* label = target->get_object().if_contains("label");
        label && label->is_string()) {
      return std::string(label->get_string());
    }
  }
  return call.invalid("target", "expected a window label");
}

// Nothing is registered here: once the name passes, the "handler" value is echoed back unchanged,
// or null if absent. `unlisten` likewise only validates.
Answer listen(const Call& call) {
  TRY(event_name(call));
  const json::value* handler = call.find("handler");
  return handler ? *handler : json::value(nullptr);
}

Answer unlisten(const Call& call) {
  TRY(event_name(call));
  return json::value(nullptr);
}

Answer emit(const Call& call) {
  // The inner TRY checks the event name before the app emits anything. A failure from either step
  // becomes the call's error.
  TRY(call.app().emit(TRY(event_name(call)), payload_of(call)));
  return json::value(nullptr);
}

Answer emit_to(const Call& call) {
  const auto event = TRY(event_name(call));
  // The event name is checked before the target, so a call with both wrong reports the event.
  const auto target = TRY(target_of(call));
  TRY(call.app().emit_to(target, event, payload_of(call)));
  return json::value(nullptr);
}

// Sizes and positions end as the window system's ints.
constexpr double kLargestPixel = std::numeric_limits<std::int32_t>::max();
// The int32 bounds are held as doubles so they can be passed to `read_number`. Sizes use 0 as
// their low bound and positions use this minimum, which keeps the later casts to int within range.
constexpr double kSmallestPixel = std::numeric_limits<std::int32_t>::min();

// A missing or null key gives an empty optional, not an error, so callers apply defaults with
// `value_or`. A failure from `read_number` against [low, high] is reported with the key name in
// front, e.g. "`width`: ...".
error::Result<std::optional<double>> option_number(const Call& call, const json::object& o,
                                                   std::string_view key, double low, double high) {
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return std::optional<double>();
  auto number = shell::read_number(*v, low, high);
  if (!number) return call.invalid("options", fmt::format("`{}`: {}", key, number.error()));
  return std::optional<double>(*number);
}

error::Result<std::optional<double>> option_size(const Call& call, const json::object& o,
                                                 std::string_view key) {
  // Sizes are bounded below by 0, so a negative width or height fails the whole call.
  return option_number(call, o, key, 0, kLargestPixel);
}

error::Result<std::optional<bool>> option_bool(const Call& call, const json::object& o,
                                               std::string_view key) {
  // Null counts as absent. A number or string is not coerced to a boolean.
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return std::optional<bool>();
  if (!v->is_bool()) return call.invalid("options", fmt::format("`{}` must be a boolean", key));
  return std::optional<bool>(v->get_bool());
}

error::Result<std::optional<std::string>> option_text(const Call& call, const json::object& o,
                                                      std::string_view key) {
  // Null counts as absent. Any non-string value fails rather than being converted.
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return call.invalid("options", fmt::format("`{}` must be a string", key));
  return std::optional<std::string>(std::string(v->get_string()));
}

// The options of a window that a page opens; sizes are logical pixels, the position physical.
error::Result<shell::WindowOptions> window_options(const Call& call) {
  const json::value* v = call.find("options");
  // The options must be an object, and a missing one fails the call; nothing is read from the
  // arguments themselves.
  if (!v || !v->is_object()) return call.invalid("options", "expected an object");
  const json::object& o = v->get_object();
  shell::WindowOptions w;
  auto label = TRY(option_text(call, o, "label"));
  // `label` is the only required option; every other option falls back to a default.
  if (!label) return call.invalid("options", "`label` is required");
  w.label = *label;
  // The defaults are an 800 by 600 window loading "index.html" with an empty title. The minimum
  // sizes stay unset when absent.
  w.url = TRY(option_text(call, o, "url")).value_or("index.html");
  w.title = TRY(option_text(call, o, "title")).value_or("");
  w.width = TRY(option_size(call, o, "width")).value_or(800);
  w.height = TRY(option_size(call, o, "height")).value_or(600);
  w.min_width = TRY(option_size(call, o, "minWidth"));
  w.min_height = TRY(option_size(call, o, "minHeight"));
  // Most booleans default to true. `alwaysOnTop`, `maximized`, `visibleOnAllWorkspaces` and
  // `skipTaskbar` default to false.
  w.resizable = TRY(option_bool(call, o, "resizable")).value_or(true);
  w.minimizable = TRY(option_bool(call, o, "minimizable")).value_or(true);
  w.maximizable = TRY(option_bool(call, o, "maximizable")).value_or(true);
  w.decorations = TRY(option_bool(call, o, "decorations")).value_or(true);
  w.shadow = TRY(option_bool(call, o, "shadow")).value_or(true);
  w.always_on_top = TRY(option_bool(call, o, "alwaysOnTop")).value_or(false);
  w.focus = TRY(option_bool(call, o, "focus")).value_or(true);
  // One setting for both: a page's window that takes no focus has a web view that takes none.
  w.focus_web_view = w.focus;
  w.accept_first_mouse = TRY(option_bool(call, o, "acceptFirstMouse")).value_or(true);
  w.visible = TRY(option_bool(call, o, "visible")).value_or(true);
  w.maximized = TRY(option_bool(call, o, "maximized")).value_or(false);
  w.visible_on_all_workspaces = TRY(option_bool(call, o, "visibleOnAllWorkspaces")).value_or(false);
  w.skip_taskbar = TRY(option_bool(call, o, "skipTaskbar")).value_or(false);
  // A position is set only when both x and y are given; either one alone is ignored. The cast
  // truncates toward zero, so 10.7 becomes 10 and -3.5 becomes -3.
  const auto x = TRY(option_number(call, o, "x", kSmallestPixel, kLargestPixel));
  const auto y = TRY(option_number(call, o, "y", kSmallestPixel, kLargestPixel));
  if (x && y) w.position = shell::PhysicalPosition{static_cast<int>(*x), static_cast<int>(*y)};
  return w;
}

Answer create_webview_window(const Call& call) {
  // Every option is validated before `create_window` runs, so a bad option opens no window.
  TRY(call.app().create_window(TRY(window_options(call))));
  return json::value(nullptr);
}

Answer get_all_webviews(const Call& call) {
  json::array views;
  // Each window is reported as one web view, with the same label in both fields.
  for (const auto& label : call.app().window_labels()) {
    views.push_back(json::object{{"label", label}, {"windowLabel", label}});
  }
  return json::value(std::move(views));
}

// Developer tools stay at the build's default (off): the toggle does nothing.
Answer internal_toggle_devtools(const Call&) {
  return json::value(nullptr);
}

Answer webview_position(const Call& call) {
  // The target label is resolved first. The answer is the window's inner position, or its inner
  // size in `webview_size`.
  return position_json(TRY(call.app().window_info(TRY(call.target_label()))).inner_position);
}

Answer webview_size(const Call& call) {
  return size_json(TRY(call.app().window_info(TRY(call.target_label()))).inner_size);
}

// These texts were copied into `ShellState` from the `AppIdentity` given when the handler was
// made.
Answer app_name(const Call& call) {
  return json::value(call.state().name);
}
Answer app_version(const Call& call) {
  return json::value(call.state().version);
}
Answer app_identifier(const Call& call) {
  return json::value(call.state().identifier);
}
Answer shell_version(const Call& call) {
  return json::value(call.state().shell_version);
}
// The program runs unpackaged on Linux.
Answer bundle_type(const Call&) {
  return json::value(nullptr);
}
Answer supports_multiple_windows(const Call&) {
  return json::value(true);
}
// Registering and removing a listener both answer null and keep no record.
Answer app_listener(const Call&) {
  return json::value(nullptr);
}

Answer close_resource(const Call& call) {
  // The rid is read as an unsigned 32-bit integer before anything is removed from the menu store.
  call.state().menus->remove(TRY(call.integer<std::uint32_t>("rid")));
  return json::value(nullptr);
}

error::Result<void> open_in_scope(const Call& call, const std::string& url) {
  // The URL is checked against the grant's scope first, so one outside it is never passed to
  // `open_url`.
  TRY(call.grants().check_url(call.request(), call.grant(), url));
  return call.app().open_url(url);
}

// Pages and the windows' link handling both open URLs here; what is not opened leaves one line.
Answer open_url(const Call& call) {
  const auto url = TRY(call.text("url"));
  // On failure, one line goes to stderr and the same error answers the page. Success answers null.
  if (auto opened = open_in_scope(call, url); !opened) {
    std::fprintf(stderr, "opener: not opening %s: %s\n", url.c_str(),
                 opened.error().display().c_str());
    return std::move(opened).error();
  }
  return json::value(nullptr);
}

Answer not_on_linux(const Call& call) {
  return error::Error::failed(fmt::format("`{}` is not supported on Linux", call.command()));
}

// A linear scan of a small fixed table. An unknown name gives null, which the handler rejects as
// an unknown command.
template <std::size_t N>
CommandBody lookup(const std::pair<std::string_view, CommandBody> (&table)[N],
                   std::string_view name) {
  for (const auto& [key, body] : table) {
    if (key == name) return body;
  }
  return nullptr;
}

}  // namespace

CommandBody find_webview_command(std::string_view name) {
  static constexpr std::pair<std::string_view, CommandBody> kTable[] = {
      {"create_webview_window", &create_webview_window},
      {"get_all_webviews", &get_all_webviews},
      {"internal_toggle_devtools", &internal_toggle_devtools},
      {"webview_position", &webview_position},
      {"webview_size", &webview_size},
  };
  return lookup(kTable, name);
}

CommandBody find_event_command(std::string_view name) {
  static constexpr std::pair<std::string_view, CommandBody> kTable[] = {
      {"emit", &emit}, {"emit_to", &emit_to}, {"listen", &listen}, {"unlisten", &unlisten}};
  return lookup(kTable, name);
}

CommandBody find_app_command(std::string_view name) {
  // Several page names differ from the function names. `register_listener` and `remove_listener`
  // share `app_listener`.
  static constexpr std::pair<std::string_view, CommandBody> kTable[] = {
      {"bundle_type", &bundle_type},
      {"identifier", &app_identifier},
      {"name", &app_name},
      {"register_listener", &app_listener},
      {"remove_listener", &app_listener},
      {"shell_version", &shell_version},
      {"supports_multiple_windows", &supports_multiple_windows},
      {"version", &app_version},
  };
  return lookup(kTable, name);
}

CommandBody find_other_command(std::string_view part, std::string_view name) {
  // Every command of `tray` and `image` fails as unsupported. `resources` and `opener` offer one
  // name each, and any other key gives null.
  if (part == "tray" || part == "image") return &not_on_linux;
  if (part == "resources" && name == "close") return &close_resource;
  if (part == "opener" && name == "open_url") return &open_url;
  return nullptr;
}

}  // namespace shell_commands
