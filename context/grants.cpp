/*
 * Decides whether a page may call a command. app_capability fills allowed_ from the fixed key
 * list, giving each key one entry for the local origin and three window patterns, and ties only
 * opener's open_url to a URL scope of http and https addresses. authorize looks up the command,
 * walks its entries and returns the first whose origin and window both match, together with that
 * entry's scope when the scope id is known. Its refusal tells apart no matching origin and no
 * matching window. check_url then tests a URL against the grant's scope, where an allow match is
 * needed and a deny match refuses.
 */
#include "context/grants.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "text/ascii.hpp"

namespace context {
namespace {

// The scope id that links open_url's entry to its entry in scopes_.
constexpr std::uint32_t kOpenerUrlScope = 1;

// Every granted key; `plugin:window|is_focused` is granted twice (by the window part's default
// set and on its own), hence two entries.
constexpr std::array<std::string_view, 126> kGrantedKeys{
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:autostart|disable",
    "plugin:autostart|enable",
    "plugin:autostart|is_enabled",
    "plugin:deep-link|get_current",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels",
    "plugin:notification|notify",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|request_permission",
    "plugin:notification|show",
    "plugin:opener|open_url",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|exit",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|create_webview_window",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|destroy",
    "plugin:window|get_all_windows",
    "plugin:window|hide",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|set_badge_count",
    "plugin:window|set_focus",
    "plugin:window|show",
    "plugin:window|theme",
    "plugin:window|title",
};

// The app's windows: the call windows, the main window and the meeting prompt.
GrantEntry app_window_entry(std::optional<std::uint32_t> scope) {
  // "call-*" matches any label starting with "call-", such as "call-7"; the other two patterns
  // match only their exact labels.
  return GrantEntry{GrantOrigin::Local, {"call-*", "main", "meeting-prompt"}, {}, scope};
}

bool origin_matches(GrantOrigin origin, std::string_view page_origin) {
  // Local is the only origin kind; the return after the switch covers any other value.
  switch (origin) {
    case GrantOrigin::Local:
      return page_origin == kLocalOrigin;
  }
  return false;
}

bool window_matches(const GrantEntry& entry, std::string_view label) {
  return std::any_of(entry.window_patterns.begin(), entry.window_patterns.end(),
                     [&](const std::string& p) { return wildcard_match(p, label); });
}

// URL schemes are case-insensitive; the rest of a URL is matched as it is written.
std::string with_lower_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return std::string(url);
  return text::ascii_lower(url.substr(0, colon)) + std::string(url.substr(colon));
}

bool any_url_matches(const std::vector<ScopePattern>& patterns, std::string_view url) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const ScopePattern& p) { return wildcard_match(p.url, url); });
}

error::Error refusal(const GrantRequest& request, std::string_view reason) {
  return error::Error::refused(fmt::format("{} is not allowed in window \"{}\": {}",
                                           request.command, request.window, reason));
}

}  // namespace

// Each "*" matches any run of characters, including none; every other character must match
// exactly.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with back-tracking to the last "*": linear in practice, never exponential.
  std::size_t p = 0, t = 0;
  // star holds the last "*" seen and resume the text position it currently covers up to; a
  // mismatch lets that star take one more character. For "*ab" against "aab", the first try fails
  // at the second "a", the star absorbs it, and "ab" then matches.
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars have been skipped, so "abc*" matches "abc", and an empty text matches an empty
  // or all-star pattern.
  return p == pattern.size();
}

Grants Grants::app_capability() {
  Grants grants;
  for (const std::string_view key : kGrantedKeys) {
    // The duplicated is_focused key pushes two identical entries onto one list; authorize stops at
    // the first.
    const bool opener = key == "plugin:opener|open_url";
    grants.allowed_[std::string(key)].push_back(
        app_window_entry(opener ? std::optional(kOpenerUrlScope) : std::nullopt));
  }
  // Allows any http or https address, with an empty deny list.
  grants.scopes_[kOpenerUrlScope] = CommandScope{{{"https://*"}, {"http://*"}}, {}};
  return grants;
}

error::Result<Grant> Grants::authorize(const GrantRequest& request) const {
  const auto it = allowed_.find(request.command);
  // An unknown command is refused before any origin or window is checked.
  if (it == allowed_.end()) return refusal(request, "the command is not granted to any window");
  bool origin_seen = false;
  for (const GrantEntry& entry : it->second) {
    // origin_seen records whether any entry matched the page's origin, so the refusal can say
    // whether the origin or the window failed.
    if (!origin_matches(entry.origin, request.origin)) continue;
    origin_seen = true;
    if (!window_matches(entry, request.window)) continue;
    const CommandScope* scope = nullptr;
    if (entry.scope) {
      const auto s = scopes_.find(*entry.scope);
      // A scope id missing from scopes_ leaves the grant without a scope, and check_url then
      // refuses every URL.
      if (s != scopes_.end()) scope = &s->second;
    }
    // The grant points into allowed_ and scopes_, so it stays valid only while this Grants object
    // lives unchanged.
    return Grant{&entry, scope};
  }
  if (!origin_seen) {
    return refusal(request, fmt::format("pages of origin \"{}\" hold no grant", request.origin));
  }
  return refusal(request, "the window holds no grant for it");
}

error::Result<void> Grants::check_url(const GrantRequest& request, const Grant& grant,
                                      std::string_view url) const {
  const std::string normalized = with_lower_scheme(url);
  // A grant without a scope refuses every URL; with one, a deny match wins over any allow match.
  if (grant.scope && any_url_matches(grant.scope->allow, normalized) &&
      !any_url_matches(grant.scope->deny, normalized)) {
    return error::ok();
  }
  // The message quotes the URL as the caller passed it, not the lowercased form.
  return refusal(request, fmt::format("the URL \"{}\" is outside the allowed scope", url));
}

}  // namespace context
