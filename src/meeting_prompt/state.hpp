#pragma once

#include <mutex>

namespace meeting_prompt {

// Managed state: no dismissed session, no current meeting, prompting disabled.
struct MeetingPromptState {
  std::mutex mutex;
  bool enabled = false;
};

}  // namespace meeting_prompt
