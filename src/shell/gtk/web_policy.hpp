#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/app.hpp"

namespace shell::gtk {

inline constexpr std::string_view kAppScheme = "app://";
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kAppRoot = "app://localhost/";

// "scheme://host[:port]" of an absolute URI, lower-cased scheme and host; empty for a URI
// without an authority.
std::string origin_of(std::string_view uri);

// A URI of the app's own pages (app://localhost/…).
bool is_app_page(std::string_view uri);

// How a navigation came about: whether the user followed a link (a click on it), and whether a
// server redirected an earlier request.
struct NavigationCause {
  bool link_clicked = false;
  bool redirect = false;
};

// What a view may load: the app's own pages, and documents that inherit their origin. A web or
// other navigation never happens in a view (the bridge must never be reachable by remote
// content). An http or https link that the user followed is handed to the default browser
// instead; any other web navigation (a frame's document, a script's redirect) is refused.
enum class NavigationVerdict { Load, OpenInBrowser, Refuse };
NavigationVerdict judge_navigation(std::string_view uri, NavigationCause cause);

// Decides a navigation of the view of window `label`; links for the browser go through the
// opener's command, with its scope, as the page's own calls do.
gboolean decide_policy(App& app, std::string_view label, WebKitWebView* view,
                       WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

// Media capture and notifications are granted to the app's own pages; everything else is refused.
gboolean decide_permission(WebKitWebView* view, WebKitPermissionRequest* request);

}  // namespace shell::gtk
