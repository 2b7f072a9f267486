#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace mic_monitor {

namespace detect {

// Whether a detected meeting matched a meeting application or a web browser.
enum class DetectedKind { App, Browser };

inline std::string_view kind_name(DetectedKind kind) {
  return kind == DetectedKind::App ? "app" : "browser";
}

}  // namespace detect

// One detected meeting, as offered by the prompt and returned by `meeting_prompt_state`.
struct MeetingPayload {
  std::uint64_t session_id = 0;
  std::string app_name;
  std::string bundle_id;  // exactly as the system reported it
  detect::DetectedKind kind = detect::DetectedKind::App;

  friend bool operator==(const MeetingPayload&, const MeetingPayload&) = default;
};

inline boost::json::value to_json(const MeetingPayload& payload) {
  boost::json::object object;
  object["sessionId"] = payload.session_id;
  object["appName"] = payload.app_name;
  object["bundleId"] = payload.bundle_id;
  object["kind"] = detect::kind_name(payload.kind);
  return object;
}

}  // namespace mic_monitor
