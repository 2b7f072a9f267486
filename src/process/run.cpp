#include "process/run.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "process/child.hpp"
#include "process/text.hpp"

namespace process {
namespace {

using Clock = std::chrono::steady_clock;

error::Error wait_failure(const std::string& system_error) {
  return error::Error::failed(fmt::format("failed to wait for child: {}", system_error));
}

// Moves what the pipe holds now into `buffer`; at end of file (or a read error, whose bytes so
// far stand as the whole output) the pipe is closed.
void drain_once(UniqueFd& pipe, std::string& buffer) {
  char chunk[65536];
  const ssize_t count = ::read(pipe.get(), chunk, sizeof chunk);
  if (count > 0) {
    buffer.append(chunk, static_cast<std::size_t>(count));
  } else if (count == 0 || errno != EINTR) {
    pipe.reset();
  }
}

timespec until(Clock::time_point deadline) {
  const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

// The outcome of waiting: the child's status, or the deadline, or an error of waiting itself.
struct Waited {
  std::optional<ExitStatus> status;
  std::optional<std::string> wait_error;  // the system's reason
};

// Waits for the child's end and for end of file on both pipes, whichever comes last, reading the
// pipes as data arrives. Stops at the deadline; output still arriving from a process that the
// child left behind after it ended is not waited for past it.
Waited wait_and_drain(Child& child, UniqueFd& out, UniqueFd& err, std::string& out_bytes,
                      std::string& err_bytes, Clock::time_point deadline) {
  Waited waited;
  for (;;) {
    if (waited.status && !out && !err) return waited;
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    int child_slot = -1, out_slot = -1, err_slot = -1;
    if (!waited.status) {
      child_slot = static_cast<int>(count);
      fds[count++] = pollfd{child.pidfd(), POLLIN, 0};
    }
    if (out) {
      out_slot = static_cast<int>(count);
      fds[count++] = pollfd{out.get(), POLLIN, 0};
    }
    if (err) {
      err_slot = static_cast<int>(count);
      fds[count++] = pollfd{err.get(), POLLIN, 0};
    }
    const timespec timeout = until(deadline);
    const int ready = ::ppoll(fds.data(), count, &timeout, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      waited.wait_error = error::describe_os_error(errno);
      return waited;
    }
    if (out_slot >= 0 && fds[out_slot].revents != 0) drain_once(out, out_bytes);
    if (err_slot >= 0 && fds[err_slot].revents != 0) drain_once(err, err_bytes);
    // The exit is tested before the deadline, so a child that has ended reports its own result.
    if (child_slot >= 0 && (fds[child_slot].revents != 0 || ready == 0)) {
      auto status = child.try_wait();
      if (!status) {
        waited.wait_error = status.error().text();
        return waited;
      }
      if (*status) {
        waited.status = **status;
        continue;
      }
    }
    if (ready == 0 && Clock::now() >= deadline) return waited;
  }
}

}  // namespace

long long whole_seconds(std::chrono::nanoseconds limit) {
  return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
}

error::Result<std::string> run_to_completion(const Command& command, std::chrono::nanoseconds limit,
                                             const ErrorPolicy& policy,
                                             std::shared_ptr<LiveGroups> live_groups) {
  // A group of its own, so that what the child starts (git's remote helpers, ssh, a credential
  // helper) ends with it at the deadline and when the app ends; and none of it has a controlling
  // terminal, so a question it would ask there (ssh's about an unknown host key) fails at once
  // with its own message instead of stopping it until the deadline.
  auto spawned =
      Child::spawn(command, Streams{Stream::Null, Stream::Pipe, Stream::Pipe, Session::NewGroup},
                   std::move(live_groups));
  if (!spawned) return policy.spawn_failure(spawned.error());
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
  Child& child = *spawned;
  UniqueFd out = child.take_stdout();
  UniqueFd err = child.take_stderr();
  std::string out_bytes, err_bytes;

  const Waited waited = wait_and_drain(child, out, err, out_bytes, err_bytes, deadline);
  if (waited.wait_error || !waited.status) {
    // The whole group is killed and the child reaped (failures of either are ignored); what it
    // wrote is dropped.
    (void)child.signal_group(SIGKILL);
    (void)child.wait();
    if (waited.wait_error) return wait_failure(*waited.wait_error);
    return policy.time_out(limit);
  }
  if (waited.status->success()) return decode_and_trim(out_bytes);
  return policy.failure(decode_and_trim(err_bytes));
}

}  // namespace process
