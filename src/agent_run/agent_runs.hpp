#pragma once

#include <mutex>

namespace agent_run {

// The registry of running agent sessions by run id (managed state; empty at start).
struct AgentRuns {
  std::mutex mutex;
};

}  // namespace agent_run
