/*
 * Tests the built-in app capability: the grant table it builds, how authorize checks a command
 * key, a window label and an origin against that table, how check_url limits the opener's URLs to
 * its scope, the wording of refusals, and the wildcard matcher behind window and URL patterns.
 * Each test builds the capability fresh with Grants::app_capability. Requests go through the same
 * two steps a real call takes: authorize first, then check_url with the grant it returned, and
 * only when a URL is involved.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/grants.hpp"

namespace context {
namespace {

// An origin other than the local one, used to show that the grants refuse it for commands that are
// otherwise granted.
constexpr std::string_view kRemote = "https://example.com";

// One row of the authorization table: the request to make and whether the whole check should pass,
// including the URL scope check when url is set.
struct GrantCase {
  std::string command;
  std::string window;
  std::string origin;
  std::string url;  // for the opener only
  bool allowed;
};

// Pins the exact shape of the table, so adding or removing a grant must change this test. There
// are 125 distinct keys but 126 entries, because plugin:window|is_focused is listed twice.
TEST(AppCapability, HoldsEveryGrantedKeyWithItsEntries) {
  const Grants grants = Grants::app_capability();
  std::size_t entries = 0;
  // Every entry under every key must be local-only, limited to the same three window patterns, and
  // free of webview patterns; only the open_url entry carries a scope.
  for (const auto& [key, list] : grants.allowed()) {
    entries += list.size();
    for (const GrantEntry& e : list) {
      EXPECT_EQ(e.origin, GrantOrigin::Local);
      EXPECT_EQ(e.window_patterns, (std::vector<std::string>{"call-*", "main", "meeting-prompt"}));
      EXPECT_TRUE(e.webview_patterns.empty());
      EXPECT_EQ(e.scope.has_value(), key == "plugin:opener|open_url") << key;
    }
  }
  EXPECT_EQ(grants.allowed().size(), 125u);
  EXPECT_EQ(entries, 126u);
  EXPECT_EQ(grants.allowed().at("plugin:window|is_focused").size(), 2u);
  // The single scope is looked up under key 1, so at(1) would throw if it were stored under
  // another key. Its allow list holds exactly the two web schemes, in this order, and it denies
  // nothing.
  ASSERT_EQ(grants.scopes().size(), 1u);
  const CommandScope& scope = grants.scopes().at(1);
  ASSERT_EQ(scope.allow.size(), 2u);
  EXPECT_EQ(scope.allow[0].url, "https://*");
  EXPECT_EQ(scope.allow[1].url, "http://*");
  EXPECT_TRUE(scope.deny.empty());

  // Groups keys by the text before the first '|'. A key with no '|' would count under its whole
  // text, since find returns npos and substr then takes the rest. The expected counts add up to
  // 125, the key total checked above.
  std::map<std::string, int> per_prefix;
  for (const auto& [key, list] : grants.allowed()) per_prefix[key.substr(0, key.find('|'))]++;
  EXPECT_EQ(per_prefix, (std::map<std::string, int>{
                            {"plugin:app", 8},
                            {"plugin:autostart", 3},
                            {"plugin:deep-link", 1},
                            {"plugin:event", 4},
                            {"plugin:image", 5},
                            {"plugin:menu", 22},
                            {"plugin:notification", 16},
                            {"plugin:opener", 1},
                            {"plugin:path", 8},
                            {"plugin:process", 2},
                            {"plugin:resources", 1},
                            {"plugin:tray", 12},
                            {"plugin:updater", 4},
                            {"plugin:webview", 5},
                            {"plugin:window", 33},
                        }));
}

// The window rows follow from the patterns call-*, main and meeting-prompt. "call-" matches
// because the star may stand for nothing. "Main", "main2", "xcall-1" and "meeting-prompt-2" fail
// because a pattern must match the whole label, case included. "other" fails at authorize, before
// any URL is looked at.
TEST(AppCapability, ChecksCommandWindowOriginAndScope) {
  // kLocalOrigin comes from the grants header and is the origin every granted case uses.
  const std::string local(kLocalOrigin);
  const std::string remote(kRemote);
  const std::vector<GrantCase> cases{
      // A call window may show, hide, focus and destroy its window and create new windows.
      {"plugin:window|show", "call-6f1c", local, "", true},
      {"plugin:window|hide", "call-6f1c", local, "", true},
      {"plugin:window|set_focus", "call-6f1c", local, "", true},
      {"plugin:window|destroy", "call-share-0d2e", local, "", true},
      {"plugin:webview|create_webview_window", "call-6f1c", local, "", true},
      {"plugin:window|show", "call-", local, "", true},
      {"plugin:window|show", "main", local, "", true},
      {"plugin:window|show", "meeting-prompt", local, "", true},
      // A window that matches none of the patterns is refused everything.
      {"plugin:window|show", "settings", local, "", false},
      {"plugin:window|show", "Main", local, "", false},
      {"plugin:window|show", "main2", local, "", false},
      {"plugin:window|show", "xcall-1", local, "", false},
      {"plugin:window|show", "meeting-prompt-2", local, "", false},
      {"plugin:event|emit", "popup", local, "", false},
      // The badge count is granted; titles and sizes are not.
      {"plugin:window|set_badge_count", "main", local, "", true},
      {"plugin:window|set_title", "main", local, "", false},
      {"plugin:window|set_size", "main", local, "", false},
      {"plugin:opener|open_path", "main", local, "", false},
      {"plugin:opener|reveal_item_in_dir", "main", local, "", false},
      {"plugin:window|is_focused", "meeting-prompt", local, "", true},
      {"plugin:app|shell_version", "main", local, "", true},
      // Exact, case-sensitive keys.
      {"plugin:window|Show", "main", local, "", false},
      {"window|show", "main", local, "", false},
      {"plugin:window|show ", "main", local, "", false},
      // No remote origin is granted anywhere.
      {"plugin:window|show", "main", remote, "", false},
      {"plugin:window|show", "main", "app://localhost.evil", "", false},
      {"plugin:window|show", "main", "", "", false},
      // The opener opens web URLs only.
      {"plugin:opener|open_url", "main", local, "https://github.com/login", true},
      {"plugin:opener|open_url", "call-1", local, "http://localhost:8080/x", true},
      {"plugin:opener|open_url", "main", local, "HTTPS://example.com", true},
      {"plugin:opener|open_url", "main", local, "mailto:someone@example.com", false},
      {"plugin:opener|open_url", "main", local, "tel:+491234", false},
      {"plugin:opener|open_url", "main", local, "file:///etc/passwd", false},
      {"plugin:opener|open_url", "main", local, "quevra://open/channel/1", false},
      {"plugin:opener|open_url", "main", local, "javascript:alert(1)", false},
      {"plugin:opener|open_url", "main", local, "https:/one-slash", false},
      {"plugin:opener|open_url", "main", local, " https://x", false},
      {"plugin:opener|open_url", "other", local, "https://x", false},
  };
  const Grants grants = Grants::app_capability();
  for (const auto& c : cases) {
    const GrantRequest request{c.command, c.window, c.origin};
    const auto grant = grants.authorize(request);
    // A case counts as allowed only if authorize grants it and, when it carries a URL, check_url
    // also accepts that URL against the grant authorize returned. A refused command never reaches
    // the URL check.
    bool allowed = grant.has_value();
    if (grant && !c.url.empty()) allowed = grants.check_url(request, *grant, c.url).has_value();
    EXPECT_EQ(allowed, c.allowed) << c.command << " " << c.window << " " << c.origin << " "
                                  << c.url;
  }
}

// Whichever check fails (the key, the window or the origin), the error must be of kind Refused and
// must quote both the command key and the window label, the label inside double quotes.
TEST(AppCapability, RefusalsNameTheCommandAndTheWindow) {
  const Grants grants = Grants::app_capability();
  const std::string local(kLocalOrigin);
  const std::vector<GrantRequest> refused{
      {"plugin:window|set_title", "main", local},
      {"plugin:window|show", "settings", local},
      {"plugin:window|show", "main", kRemote},
  };
  for (const auto& request : refused) {
    const auto grant = grants.authorize(request);
    ASSERT_FALSE(grant.has_value());
    EXPECT_EQ(grant.error().kind(), error::Error::Kind::Refused);
    EXPECT_NE(grant.error().text().find(std::string(request.command)), std::string::npos);
    EXPECT_NE(grant.error().text().find("\"" + std::string(request.window) + "\""),
              std::string::npos);
  }
  // A URL outside the scope is refused only after authorize has succeeded, and its message names
  // the command, the window and the URL in a fixed sentence.
  const GrantRequest open{"plugin:opener|open_url", "main", local};
  const auto grant = grants.authorize(open);
  ASSERT_TRUE(grant.has_value());
  const auto refusal = grants.check_url(open, *grant, "file:///etc/passwd");
  ASSERT_FALSE(refusal.has_value());
  EXPECT_EQ(refusal.error().text(),
            "plugin:opener|open_url is not allowed in window \"main\": the URL "
            "\"file:///etc/passwd\" is outside the allowed scope");
}

// One matcher case: a pattern, the text it is matched against, and the expected answer.
struct WildcardCase {
  std::string pattern;
  std::string text;
  bool matches;
};

// A star matches any run of characters, including none, and may appear more than once; without a
// star the pattern must equal the whole text. Trace of a*b*c against aXbY: a matches, the first
// star takes X, b matches, the second star takes Y, and no c follows, so it fails. For a** against
// a, both stars take nothing. An empty pattern matches only empty text.
TEST(WildcardMatch, StarStandsForAnyRun) {
  const std::vector<WildcardCase> cases{
      {"call-*", "call-", true},
      {"call-*", "call-share-x", true},
      {"call-*", "cal", false},
      {"*", "", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"https://*", "https://", true},
      {"main", "main", true},
      {"main", "mainx", false},
      {"*-prompt", "meeting-prompt", true},
      {"a**", "a", true},
      {"", "", true},
      {"", "x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
  }
}

}  // namespace
}  // namespace context
