/*
 * Tests the web policy of the GTK shell. origin_of reduces a URI to its scheme and authority in
 * lower case. judge_navigation uses the URI and the navigation's cause to decide whether the view
 * loads it, hands it to the browser or refuses it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/gtk/web_policy.hpp"

namespace shell::gtk {
namespace {

struct OriginCase {
  std::string uri;
  std::string origin;
};

// User info before "@" is dropped, and a host such as localhost.evil is kept whole, so a prefix
// does not pass for the app's origin. A URI without "//" gives an empty origin.
TEST(OriginOf, IsSchemeAndAuthorityInLowerCase) {
  const std::vector<OriginCase> cases{
      {"app://localhost/index.html#/call/1", "app://localhost"},
      {"APP://LocalHost/x", "app://localhost"},
      {"app://localhost", "app://localhost"},
      {"app://localhost?x", "app://localhost"},
      {"app://evil@localhost/", "app://localhost"},
      {"app://localhost.evil/", "app://localhost.evil"},
      {"app://localhost:8080/", "app://localhost:8080"},
      {"https://example.com/a", "https://example.com"},
      {"about:blank", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
}

struct NavigationCase {
  std::string uri;
  NavigationVerdict verdict;
};

// Every case here counts as a clicked link, so only the URI decides. The app's own pages,
// about:blank, about:srcdoc and blobs of the app origin load; http and https open in the browser;
// anything else, including another app host or about:config, is refused.
TEST(JudgeNavigation, OnlyTheAppsOwnPagesLoad) {
  using enum NavigationVerdict;
  const std::vector<NavigationCase> cases{
      {"app://localhost/index.html", Load},
      {"app://localhost/index.html#/meeting-prompt", Load},
      {"about:blank", Load},
      {"about:srcdoc", Load},
      {"blob:app://localhost/2b1c", Load},
      {"http://127.0.0.1:8080/", OpenInBrowser},
      {"https://github.com/login", OpenInBrowser},
      {"HTTPS://example.com", OpenInBrowser},
      {"app://other/index.html", Refuse},
      {"app://localhost.evil/", Refuse},
      {"blob:https://example.com/2b1c", Refuse},
      {"file:///etc/passwd", Refuse},
      {"data:text/html,<script>1</script>", Refuse},
      {"javascript:alert(1)", Refuse},
      {"quevra://open/channel/1", Refuse},
      {"mailto:someone@example.com", Refuse},
      {"about:config", Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_navigation(c.uri, {.link_clicked = true}), c.verdict) << c.uri;
  }
}

struct CauseCase {
  std::string uri;
  NavigationCause cause;
  NavigationVerdict verdict;
};

// A web URI opens in the browser only when a link was clicked and there was no redirect.
TEST(JudgeNavigation, OnlyALinkTheUserFollowedGoesToTheBrowser) {
  using enum NavigationVerdict;
  const std::vector<CauseCase> cases{
      {"https://example.com/", {.link_clicked = true}, OpenInBrowser},
      // A frame's document, a script's redirect, a load without a gesture.
      {"https://example.com/", {}, Refuse},
      {"http://127.0.0.1:8080/", {}, Refuse},
      {"https://example.com/", {.link_clicked = true, .redirect = true}, Refuse},
      // The app's own pages load however they were asked for.
      {"app://localhost/index.html", {}, Load},
      {"about:srcdoc", {}, Load},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_navigation(c.uri, c.cause), c.verdict)
        << c.uri << " link " << c.cause.link_clicked << " redirect " << c.cause.redirect;
  }
}

}  // namespace
}  // namespace shell::gtk
