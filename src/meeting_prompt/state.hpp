#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "mic_monitor/payload.hpp"

namespace meeting_prompt {

struct Inner {
  // The session the user last accepted or dismissed.
  std::optional<std::uint64_t> dismissed_session;
  // The meeting on offer.
  std::optional<mic_monitor::MeetingPayload> current;
  // Prompting is switched on; off until the page switches it on.
  bool enabled = false;
};

// Managed state: no dismissed session, no current meeting, prompting disabled. Shared by the
// monitor thread and the main thread; the lock is held only for short reads and writes, never
// while a window is touched.
struct MeetingPromptState {
  std::mutex mutex;
  Inner inner;
};

}  // namespace meeting_prompt
