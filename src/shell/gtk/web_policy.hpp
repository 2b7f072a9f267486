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

// What a view may load: the app's own pages, and documents that inherit their origin. A web or
// other navigation never happens in a view (the bridge must never be reachable by remote
// content); an http or https one is handed to the default browser instead.
enum class NavigationVerdict { Load, OpenInBrowser, Refuse };
NavigationVerdict judge_navigation(std::string_view uri);

gboolean decide_policy(App& app, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

// Media capture and notifications are granted to the app's own pages; everything else is refused.
gboolean decide_permission(WebKitWebView* view, WebKitPermissionRequest* request);

}  // namespace shell::gtk
