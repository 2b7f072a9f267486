/*
 * Checks client_identifier, which turns a recording client's application id, process binary and
 * application name into the identifier the meeting tables classify. It then runs classify on that
 * identifier to show which display name, if any, it reaches. An identifier with no alias passes
 * through unchanged, so the second column shows whether it still matches a table row.
 */
#include "mic_monitor/aliases.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "mic_monitor/detect.hpp"

namespace {

using mic_monitor::imp::client_identifier;
using mic_monitor::imp::ClientIdentity;

TEST(ClientIdentifier, MapsKnownLinuxNamesAndFallsBackToTheClientsOwn) {
  struct Case {
    ClientIdentity client;
    std::optional<std::string> identifier;
    std::optional<std::string> app_name;  // what the meeting tables make of it
  };
  // Fields are application id, binary and name. A non-empty id wins in every case here: it is
  // mapped when aliased and kept as is otherwise. With no id, an aliased binary or name gives its
  // alias; failing that, the raw binary is kept, and with no binary the result is nullopt.
  const Case cases[] = {
      {{"us.zoom.Zoom", "pacat", "parecord"}, "us.zoom.xos", "Zoom"},
      {{"com.slack.Slack", "", ""}, "com.tinyspeck.slackmacgap", "Slack"},
      {{"com.discordapp.Discord", "", ""}, "com.hnc.discord", "Discord"},
      {{"com.microsoft.Edge", "", ""}, "com.microsoft.edgemac", "Microsoft Edge"},
      {{"", "ZoomWebviewHost", ""}, "us.zoom.xos", "Zoom"},
      {{"", "teams-for-linux", ""}, "com.microsoft.teams", "Microsoft Teams"},
      {{"", "Discord", ""}, "com.hnc.discord", "Discord"},
      {{"", "skypeforlinux", ""}, "com.skype.skype", "Skype"},
      {{"", "webex", ""}, "com.cisco.webexmeetingsapp", "Webex"},
      {{"", "firefox-esr", "Firefox"}, "org.mozilla.firefox", "Firefox"},
      {{"", "msedge", ""}, "com.microsoft.edgemac", "Microsoft Edge"},
      {{"", "pacat", "ZOOM VoiceEngine"}, "us.zoom.xos", "Zoom"},
      // Names compare without regard to case; binaries and ids exactly.
      {{"", "pacat", "zoom"}, "us.zoom.xos", "Zoom"},
      {{"", "pacat", "google chrome"}, "com.google.chrome", "Google Chrome"},
      {{"", "SLACK", ""}, "SLACK", std::nullopt},
      // A Flatpak id that already begins with a table prefix needs no alias.
      {{"org.mozilla.firefox", "", ""}, "org.mozilla.firefox", "Firefox"},
      {{"com.google.Chrome", "", ""}, "com.google.Chrome", "Google Chrome"},
      // Chromium is not a meeting browser of the tables.
      {{"org.chromium.Chromium", "chromium", "Chromium"}, "org.chromium.Chromium", std::nullopt},
      {{"", "chromium", "Chromium"}, "chromium", std::nullopt},
      {{"", "pacat", "parecord"}, "pacat", std::nullopt},
      {{"", "", "parecord"}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto identifier = client_identifier(c.client);
    // A failure prints all three fields, separated by slashes.
    EXPECT_EQ(identifier, c.identifier) << c.client.application_id << "/" << c.client.process_binary
                                        << "/" << c.client.application_name;
    std::optional<std::string> app_name;
    // classify runs only when there is an identifier; otherwise the expected name stays nullopt.
    if (identifier) {
      if (auto app = mic_monitor::detect::classify(*identifier)) app_name = app->app_name;
    }
    EXPECT_EQ(app_name, c.app_name) << identifier.value_or("(none)");
  }
}

}  // namespace
