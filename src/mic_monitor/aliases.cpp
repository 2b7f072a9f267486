/*
 * Turns a recording client's identity into the identifier that the meeting tables classify. Three
 * alias tables are tried in a fixed order: application id, then process binary, then application
 * name. When no alias matches, the client's raw application id or process binary is passed on
 * instead. That raw id can still match a table prefix later on. A client that reports only an
 * unknown application name yields no identifier.
 */
#include "mic_monitor/aliases.hpp"

#include <array>

#include "text/ascii.hpp"

namespace mic_monitor::imp {

namespace {

// linux_name is the lookup key; bundle_id is what the lookup returns.
struct Alias {
  std::string_view linux_name;
  std::string_view bundle_id;
};

// Each constant equals a prefix row of MEETING_APPS or MEETING_BROWSERS, so a client found in an
// alias table always classifies as a meeting app or browser.
constexpr std::string_view kZoom = "us.zoom.xos";
constexpr std::string_view kTeams = "com.microsoft.teams";
constexpr std::string_view kSlack = "com.tinyspeck.slackmacgap";
constexpr std::string_view kDiscord = "com.hnc.discord";
constexpr std::string_view kSkype = "com.skype.skype";
constexpr std::string_view kWebex = "com.cisco.webexmeetingsapp";
constexpr std::string_view kChrome = "com.google.chrome";
constexpr std::string_view kFirefox = "org.mozilla.firefox";
constexpr std::string_view kBrave = "com.brave.browser";
constexpr std::string_view kEdge = "com.microsoft.edgemac";
constexpr std::string_view kVivaldi = "com.vivaldi.vivaldi";

// Flatpak ids whose lower-cased form does not already begin with a table prefix. Chromium has
// no row in the tables and is deliberately not mapped.
constexpr std::array<Alias, 6> kApplicationIds{{
    {"us.zoom.Zoom", kZoom},
    {"com.slack.Slack", kSlack},
    {"com.discordapp.Discord", kDiscord},
    {"com.microsoft.Edge", kEdge},
    {"com.skype.Client", kSkype},
    {"com.github.IsmaelMartinez.teams_for_linux", kTeams},
}};

// Binaries are matched exactly and with case, so a binary shipped under two spellings needs a row
// for each.
constexpr std::array<Alias, 17> kProcessBinaries{{
    {"zoom", kZoom},
    {"ZoomWebviewHost", kZoom},
    {"teams", kTeams},
    {"teams-for-linux", kTeams},
    {"slack", kSlack},
    {"discord", kDiscord},
    {"Discord", kDiscord},
    {"skypeforlinux", kSkype},
    {"webex", kWebex},
    {"chrome", kChrome},
    {"google-chrome", kChrome},
    {"firefox", kFirefox},
    {"firefox-esr", kFirefox},
    {"brave", kBrave},
    {"msedge", kEdge},
    {"vivaldi", kVivaldi},
    {"vivaldi-bin", kVivaldi},
}};

// Names are compared without regard to ASCII case, so one row covers every casing.
constexpr std::array<Alias, 12> kApplicationNames{{
    {"ZOOM VoiceEngine", kZoom},
    {"zoom", kZoom},
    {"Microsoft Teams", kTeams},
    {"Slack", kSlack},
    {"Discord", kDiscord},
    {"Skype", kSkype},
    {"Webex", kWebex},
    {"Google Chrome", kChrome},
    {"Firefox", kFirefox},
    {"Brave", kBrave},
    {"Microsoft Edge", kEdge},
    {"Vivaldi", kVivaldi},
}};

template <std::size_t N, class Equal>
std::optional<std::string_view> look_up(const std::array<Alias, N>& table, std::string_view name,
                                        Equal equal) {
  // An empty field never matches, even against a row whose key is empty; otherwise the first
  // matching row in table order wins.
  if (name.empty()) return std::nullopt;
  for (const auto& alias : table) {
    if (equal(alias.linux_name, name)) return alias.bundle_id;
  }
  return std::nullopt;
}

bool equal_exactly(std::string_view a, std::string_view b) {
  return a == b;
}

}  // namespace

std::optional<std::string_view> alias_bundle_id(const ClientIdentity& client) {
  // Each lookup returns as soon as it hits, so an application-id match wins even when the process
  // binary maps elsewhere.
  if (auto id = look_up(kApplicationIds, client.application_id, equal_exactly)) return id;
  if (auto id = look_up(kProcessBinaries, client.process_binary, equal_exactly)) return id;
  return look_up(kApplicationNames, client.application_name, text::equal_ignoring_ascii_case);
}

std::optional<std::string> client_identifier(const ClientIdentity& client) {
  if (auto alias = alias_bundle_id(client)) return std::string(*alias);
  // Without an alias, the application id is returned as reported, before the process binary; the
  // application name is never used as a fallback.
  if (!client.application_id.empty()) return client.application_id;
  if (!client.process_binary.empty()) return client.process_binary;
  return std::nullopt;
}

}  // namespace mic_monitor::imp
