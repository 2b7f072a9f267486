#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mic_monitor/payload.hpp"

namespace mic_monitor::detect {

struct TableRow {
  std::string_view prefix;  // lower case
  std::string_view display_name;
};

inline constexpr std::array<TableRow, 11> MEETING_APPS{{
    {"us.zoom.xos", "Zoom"},
    {"com.microsoft.teams", "Microsoft Teams"},
    {"cisco-systems.spark", "Webex"},
    {"com.cisco.webexmeetingsapp", "Webex"},
    {"com.webex.meetingmanager", "Webex"},
    {"com.tinyspeck.slackmacgap", "Slack"},
    {"com.hnc.discord", "Discord"},
    {"com.apple.facetime", "FaceTime"},
    {"com.apple.avconferenced", "FaceTime"},
    {"com.skype.skype", "Skype"},
    {"jp.naver.line.mac", "LINE"},
}};

inline constexpr std::array<TableRow, 7> MEETING_BROWSERS{{
    {"com.google.chrome", "Google Chrome"},
    {"com.apple.safari", "Safari"},
    {"company.thebrowser.browser", "Arc"},
    {"com.microsoft.edgemac", "Microsoft Edge"},
    {"com.brave.browser", "Brave"},
    {"org.mozilla.firefox", "Firefox"},
    {"com.vivaldi.vivaldi", "Vivaldi"},
}};

// One polled bundle id that matched a table row.
struct DetectedApp {
  std::string bundle_id;  // as reported
  std::string_view app_name;
  DetectedKind kind;

  friend bool operator==(const DetectedApp&, const DetectedApp&) = default;
};

// Matches a bundle id against MEETING_APPS, then MEETING_BROWSERS, by ASCII-case-insensitive
// prefix. Prefixes, not whole ids, so that helper processes and variants of an app match it too.
std::optional<DetectedApp> classify(std::string_view bundle_id);

// The candidates of one poll, in poll order.
std::vector<DetectedApp> classify_all(const std::vector<std::string>& bundle_ids);

struct Started {
  MeetingPayload payload;
};
struct Ended {};
using TrackerEvent = std::variant<Started, Ended>;

// Debounces meeting starts and ends over two consecutive polls. Owned by the monitor loop alone.
class Tracker {
 public:
  std::optional<TrackerEvent> step(const std::vector<std::string>& bundle_ids);

  const std::optional<std::string>& active() const { return active_; }
  bool pending_start() const { return pending_start_; }
  bool pending_stop() const { return pending_stop_; }
  std::uint64_t next_session_id() const { return next_session_id_; }

 private:
  std::optional<TrackerEvent> step_idle(const std::vector<DetectedApp>& candidates);
  std::optional<TrackerEvent> step_active(const std::vector<DetectedApp>& candidates);

  // Only its presence matters: it is never compared with later polls.
  std::optional<std::string> active_;
  bool pending_start_ = false;
  bool pending_stop_ = false;
  std::uint64_t next_session_id_ = 0;
};

}  // namespace mic_monitor::detect
