/*
 * Runs a command to completion under COMMAND_TIMEOUT and turns each way it can go wrong into an
 * Error::Failed that names the command by its label.
 */
#include <fmt/format.h>

#include "claude/claude.hpp"
#include "process/run.hpp"

namespace claude {

error::Result<std::string> run_command(const process::Command& command, std::string_view label,
                                       const std::shared_ptr<process::LiveGroups>& live_groups) {
  const process::ErrorPolicy policy{
      .spawn_failure =
          [label](const error::Error& not_started) {
            return error::Error::failed(
                fmt::format("failed to spawn {}: {}", label, not_started.text()));
          },
      .time_out =
          [label](std::chrono::nanoseconds limit) {
            return error::Error::failed(
                fmt::format("`{}` timed out after {}s", label, process::whole_seconds(limit)));
          },
      .failure =
          [label](std::string standard_error) {
            // A failed run shows the tool's standard error alone, without the label; only an empty
            // standard error falls back to naming the label.
            if (standard_error.empty())
              return error::Error::failed(fmt::format("`{}` failed", label));
            return error::Error::failed(std::move(standard_error));
          },
  };
  return process::run_to_completion(command, COMMAND_TIMEOUT, policy, live_groups);
}

}  // namespace claude
