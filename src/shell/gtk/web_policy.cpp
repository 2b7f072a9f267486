#include "shell/gtk/web_policy.hpp"

#include <algorithm>
#include <cstdio>

#include "text/ascii.hpp"

namespace shell::gtk {

namespace {

std::string scheme_of(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  return text::ascii_lower(uri.substr(0, colon));
}

}  // namespace

std::string origin_of(std::string_view uri) {
  const auto start = uri.find("://");
  if (start == std::string_view::npos) return {};
  const auto end = uri.find_first_of("/?#", start + 3);
  std::string_view authority = uri.substr(
      start + 3, end == std::string_view::npos ? std::string_view::npos : end - start - 3);
  // User information never names the origin.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  return text::ascii_lower(uri.substr(0, start)) + "://" + text::ascii_lower(authority);
}

bool is_app_page(std::string_view uri) {
  return origin_of(uri) == kAppOrigin;
}

NavigationVerdict judge_navigation(std::string_view uri, NavigationCause cause) {
  if (is_app_page(uri)) return NavigationVerdict::Load;
  // Blank and source documents take the origin of the page that made them.
  if (uri == "about:blank" || uri == "about:srcdoc") return NavigationVerdict::Load;
  const std::string scheme = scheme_of(uri);
  if (scheme == "blob" && is_app_page(uri.substr(5))) return NavigationVerdict::Load;
  const bool web = scheme == "http" || scheme == "https";
  if (web && cause.link_clicked && !cause.redirect) return NavigationVerdict::OpenInBrowser;
  return NavigationVerdict::Refuse;
}

namespace {

// WebKit tells neither which frame a navigation is for nor what started it beyond its kind and
// whether a user gesture was under way: a followed link is a link click during a gesture. A
// frame's own document, a script's redirect or a form is none.
NavigationCause cause_of(WebKitNavigationAction* action) {
  return {.link_clicked = webkit_navigation_action_get_navigation_type(action) ==
                              WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                          webkit_navigation_action_is_user_gesture(action),
          .redirect = static_cast<bool>(webkit_navigation_action_is_redirect(action))};
}

// The opener's own command answers the refusals and failures with its one line; nothing waits
// for the answer.
void open_through_opener(App& app, std::string_view label, WebKitWebView* view,
                         const std::string& uri) {
  const char* page = webkit_web_view_get_uri(view);
  app.deliver(Invocation{
      .command = "plugin:opener|open_url",
      .args = {{"url", uri}},
      .window = std::string(label),
      .origin = origin_of(page ? page : ""),
      .responder = Responder([](bool, JsonText) {}),
      .channel_sink = {},
  });
}

}  // namespace

gboolean decide_policy(App& app, std::string_view label, WebKitWebView* view,
                       WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  const NavigationVerdict verdict = judge_navigation(uri, cause_of(action));
  if (verdict == NavigationVerdict::Load && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (verdict == NavigationVerdict::OpenInBrowser) {
    open_through_opener(app, label, view, uri);
  } else if (verdict == NavigationVerdict::Refuse) {
    std::fprintf(stderr, "shell: refused to load %s in a window\n", uri.c_str());
  }
  return TRUE;
}

gboolean decide_permission(WebKitWebView* view, WebKitPermissionRequest* request) {
  const char* uri = webkit_web_view_get_uri(view);
  const bool own = uri && is_app_page(uri);
  const bool wanted = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ||
                      WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) ||
                      WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
  if (own && wanted) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace shell::gtk
