#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "agent_run/agent_runs.hpp"
#include "agent_run/run_config.hpp"
#include "shell/invocation.hpp"

namespace agent_run {

// What the launch hands to a session task.
struct SessionInputs {
  std::string run_id;
  RunConfig config;
  AgentRuns runs;
  std::shared_ptr<std::atomic<bool>> stopped;
  std::shared_ptr<ControlChannel> control;
  std::shared_ptr<PendingPermissions> pending_permissions;
  shell::Channel on_event;
};

// Starts the session's task, detached, on a strand of its own: it drives the adapter over ACP,
// sends every event on `on_event` ("exit" last, exactly once) and then takes the run out of the
// registry.
void spawn_session_task(boost::asio::any_io_executor executor, SessionInputs inputs);

boost::asio::awaitable<void> session_task(SessionInputs inputs);

}  // namespace agent_run
