#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "error/error.hpp"
#include "process/command.hpp"
#include "process/live_groups.hpp"

namespace process {

// The errors a caller of `run_to_completion` makes of each way a run can fail.
struct ErrorPolicy {
  // The child was not started; given the runner's error: an Error::Io with the system's reason
  // ("<message> (os error N)"), or an Error::Failed when the runner refused the command (a text
  // holding a NUL, the app ending).
  std::function<error::Error(const error::Error& not_started)> spawn_failure;
  // The time limit was reached and the child was killed; given the limit.
  std::function<error::Error(std::chrono::nanoseconds limit)> time_out;
  // The child ended without success; given its standard error, decoded and trimmed.
  std::function<error::Error(std::string standard_error)> failure;
};

// Runs `command` to its end with a null standard input and both outputs drained while it runs,
// and answers its standard output decoded as UTF-8 (U+FFFD for ill-formed bytes) and trimmed of
// Unicode white space. The child leads a process group of its own, listed in `live_groups` (when
// given) while it is unreaped; nothing is started once that list has been ended. The exit is
// awaited as an event with the deadline as the time-out; at the deadline, and when waiting fails,
// the whole group is killed and the child reaped. When waiting for the child fails, the answer is
// Error::Failed "failed to wait for child: {}" whatever the policy. Blocking: call it from the
// runtime's blocking pool.
error::Result<std::string> run_to_completion(const Command& command, std::chrono::nanoseconds limit,
                                             const ErrorPolicy& policy,
                                             std::shared_ptr<LiveGroups> live_groups);

// The time limit in whole seconds, as the time-out texts show it.
long long whole_seconds(std::chrono::nanoseconds limit);

}  // namespace process
