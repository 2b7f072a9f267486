// The window part: queries and the few changes the grants allow (show, hide, focus, destroy,
// maximise toggle, badge count).
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "shell_commands/call.hpp"

namespace shell_commands {

namespace json = boost::json;

namespace {

error::Result<shell::WindowInfo> info_of(const Call& call) {
  return call.app().window_info(TRY(call.target_label()));
}

json::value monitor_json(const shell::Monitor& m) {
  return json::object{{"name", m.name},
                      {"size", size_json(m.size)},
                      {"position", position_json(m.position)},
                      {"workArea", json::object{{"position", position_json(m.position)},
                                                {"size", size_json(m.size)}}},
                      {"scaleFactor", m.scale_factor}};
}

// In doubles: a point may lie far beyond anything an int holds, and then on no monitor.
bool contains(const shell::Monitor& m, double x, double y) {
  const double left = m.position.x;
  const double top = m.position.y;
  return x >= left && y >= top && x < left + m.size.width && y < top + m.size.height;
}

json::value monitor_at(const std::vector<shell::Monitor>& monitors, double x, double y) {
  for (const auto& m : monitors) {
    if (contains(m, x, y)) return monitor_json(m);
  }
  return nullptr;
}

Answer available_monitors(const Call& call) {
  const auto monitors = TRY(call.app().monitors());
  json::array out;
  for (const auto& m : monitors) out.push_back(monitor_json(m));
  return json::value(std::move(out));
}

Answer primary_monitor(const Call& call) {
  const auto monitors = TRY(call.app().monitors());
  if (monitors.empty()) return json::value(nullptr);
  return monitor_json(monitors.front());
}

Answer current_monitor(const Call& call) {
  const auto info = TRY(info_of(call));
  const auto monitors = TRY(call.app().monitors());
  return monitor_at(monitors,
                    info.outer_position.x + static_cast<double>(info.outer_size.width / 2),
                    info.outer_position.y + static_cast<double>(info.outer_size.height / 2));
}

Answer monitor_from_point(const Call& call) {
  const double x = TRY(call.number("x"));
  const double y = TRY(call.number("y"));
  const auto monitors = TRY(call.app().monitors());
  return monitor_at(monitors, x, y);
}

Answer cursor_position(const Call& call) {
  return position_json(TRY(call.app().cursor_position()));
}

Answer get_all_windows(const Call& call) {
  json::array labels;
  for (const auto& label : call.app().window_labels()) labels.emplace_back(label);
  return json::value(std::move(labels));
}

Answer show(const Call& call) {
  TRY(call.app().show_window(TRY(call.target_label())));
  return json::value(nullptr);
}

Answer hide(const Call& call) {
  TRY(call.app().hide_window(TRY(call.target_label())));
  return json::value(nullptr);
}

Answer set_focus(const Call& call) {
  TRY(call.app().focus_window(TRY(call.target_label())));
  return json::value(nullptr);
}

// Destroying skips the close hook: the window goes even when its close is turned into hiding.
Answer destroy(const Call& call) {
  TRY(call.app().close_window(TRY(call.target_label())));
  return json::value(nullptr);
}

Answer internal_toggle_maximize(const Call& call) {
  const auto label = TRY(call.target_label());
  const auto info = TRY(call.app().window_info(label));
  if (info.resizable) TRY(call.app().toggle_maximize_window(label));
  return json::value(nullptr);
}

Answer set_badge_count(const Call& call) {
  const auto value = TRY(call.optional_integer<std::int64_t>("value"));
  if (value && *value < 0) {
    return call.invalid("value", fmt::format("invalid value: {}, expected a count", *value));
  }
  std::optional<std::int64_t> count;
  if (value && *value > 0) count = *value;
  TRY(call.app().set_badge_count(count));
  return json::value(nullptr);
}

Answer ios_only(const Call& call) {
  return error::Error::failed(fmt::format("`{}` is only available on iOS", call.command()));
}

template <class Field>
Answer query(const Call& call, Field field) {
  return json::value(field(TRY(info_of(call))));
}

#define QUERY(name, expr)                                                               \
  Answer name(const Call& call) {                                                       \
    return query(call, [](const shell::WindowInfo& w) -> json::value { return expr; }); \
  }

QUERY(inner_position, position_json(w.inner_position))
QUERY(outer_position, position_json(w.outer_position))
QUERY(inner_size, size_json(w.inner_size))
QUERY(outer_size, size_json(w.outer_size))
QUERY(scale_factor, w.scale_factor)
QUERY(title, json::value(w.title))
QUERY(theme, json::value(w.dark_theme ? "dark" : "light"))
QUERY(is_always_on_top, w.always_on_top)
QUERY(is_decorated, w.decorated)
QUERY(is_focused, w.focused)
QUERY(is_fullscreen, w.fullscreen)
QUERY(is_maximized, w.maximized)
QUERY(is_minimized, w.minimized)
QUERY(is_resizable, w.resizable)
QUERY(is_visible, w.visible)
QUERY(is_maximizable, w.maximizable)
QUERY(is_minimizable, w.minimizable)
QUERY(is_closable, true)
QUERY(is_enabled, true)
#undef QUERY

const std::map<std::string_view, CommandBody>& routes() {
  static const std::map<std::string_view, CommandBody> table{
      {"activity_name", &ios_only},
      {"available_monitors", &available_monitors},
      {"current_monitor", &current_monitor},
      {"cursor_position", &cursor_position},
      {"destroy", &destroy},
      {"get_all_windows", &get_all_windows},
      {"hide", &hide},
      {"inner_position", &inner_position},
      {"inner_size", &inner_size},
      {"internal_toggle_maximize", &internal_toggle_maximize},
      {"is_always_on_top", &is_always_on_top},
      {"is_closable", &is_closable},
      {"is_decorated", &is_decorated},
      {"is_enabled", &is_enabled},
      {"is_focused", &is_focused},
      {"is_fullscreen", &is_fullscreen},
      {"is_maximizable", &is_maximizable},
      {"is_maximized", &is_maximized},
      {"is_minimizable", &is_minimizable},
      {"is_minimized", &is_minimized},
      {"is_resizable", &is_resizable},
      {"is_visible", &is_visible},
      {"monitor_from_point", &monitor_from_point},
      {"outer_position", &outer_position},
      {"outer_size", &outer_size},
      {"primary_monitor", &primary_monitor},
      {"scale_factor", &scale_factor},
      {"scene_identifier", &ios_only},
      {"set_badge_count", &set_badge_count},
      {"set_focus", &set_focus},
      {"show", &show},
      {"theme", &theme},
      {"title", &title},
  };
  return table;
}

}  // namespace

CommandBody find_window_command(std::string_view name) {
  const auto it = routes().find(name);
  return it == routes().end() ? nullptr : it->second;
}

}  // namespace shell_commands
