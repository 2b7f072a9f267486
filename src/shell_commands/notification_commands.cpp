// The notification part. The pages show notifications through their own Notification interface,
// which the app's origin may use from the start; they ask here only whether they may, and may
// send one (title and body) to the desktop's notification service themselves.
#include <fmt/format.h>

#include "shell_commands/call.hpp"

namespace shell_commands {

namespace json = boost::json;

namespace {

Answer permission_granted(const Call&) {
  return json::value(true);
}

Answer permission_state(const Call&) {
  return json::value("granted");
}

Answer not_on_linux(const Call& call) {
  return error::Error::failed(fmt::format("`{}` is not supported on Linux", call.command()));
}

error::Result<std::string> field(const Call& call, const json::object& options,
                                 std::string_view key, bool required) {
  const json::value* v = options.if_contains(key);
  if (!v || v->is_null()) {
    if (required) return call.invalid("options", fmt::format("`{}` is required", key));
    return std::string();
  }
  if (!v->is_string()) return call.invalid("options", fmt::format("`{}` must be a string", key));
  return std::string(v->get_string());
}

// {"options": {"title", "body"}}, or the title and body as the arguments themselves.
error::Result<shell::Notification> notification_of(const Call& call) {
  const json::value* options = call.find("options");
  if (options && !options->is_object()) return call.invalid("options", "expected an object");
  const json::object& o = options ? options->get_object() : call.args();
  shell::Notification notification;
  notification.title = TRY(field(call, o, "title", true));
  notification.body = TRY(field(call, o, "body", false));
  if (notification.title.empty()) return call.invalid("options", "`title` must not be empty");
  return notification;
}

void notify(const Call& call, shell::Responder responder) {
  auto notification = notification_of(call);
  if (!notification) return responder.reject(json::value(notification.error().display()));
  call.app().notify(*notification, [responder](error::Result<void> shown) {
    if (shown) return responder.resolve(json::value(nullptr));
    responder.reject(json::value(shown.error().display()));
  });
}

}  // namespace

CommandBody find_notification_command(std::string_view name) {
  if (name == "is_permission_granted") return &permission_granted;
  if (name == "request_permission" || name == "permission_state" || name == "check_permissions")
    return &permission_state;
  // The others of the part (channels, pending and active lists, actions) have no counterpart
  // in the freedesktop service as the app uses it.
  return &not_on_linux;
}

DeferredBody find_deferred_command(std::string_view part, std::string_view name) {
  if (part == "notification" && name == "notify") return &notify;
  if (part == "updater") return find_updater_command(name);
  return nullptr;
}

}  // namespace shell_commands
