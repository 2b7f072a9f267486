/*
 * Opens paths and URLs with xdg-open in one of two ways. One starts it and leaves it to a reaper
 * thread. The other waits for it with a deadline, using poll on the child's pidfd, then turns a
 * failing exit status into a message. Both run the child with null streams in a session of its
 * own.
 */
#include "opener/opener.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "process/child.hpp"
#include "process/command.hpp"

namespace opener {

namespace {

process::Command xdg_open(std::string_view path_or_url) {
  // The path goes in as a single argument, not through a shell, so spaces and shell characters are
  // passed on unchanged.
  return process::Command("xdg-open", {std::string(path_or_url)});
}

// Waits until the child has ended or `wait` is over, whichever comes first; a signal to the waiting
// thread does not cut the wait short.
void await_end(const process::Child& child, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // The time left is worked out again on every pass, so a restart after EINTR never lengthens
    // the total wait; a deadline already past becomes a zero timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ended{.fd = child.pidfd(), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    // Any other poll error also ends the wait; the caller's try_wait finds out whether the child
    // ended.
    if (ready >= 0 || errno != EINTR) return;
  }
}

// What went wrong, in the words of xdg-open's documented exit statuses.
std::string failure_text(std::string_view path_or_url, const process::ExitStatus& status) {
  if (status.kind == process::ExitStatus::Kind::Signaled) {
    return fmt::format("the desktop could not open {} (xdg-open was ended by signal {})",
                       path_or_url, status.value);
  }
  const std::string exited = fmt::format("(xdg-open exited with status {})", status.value);
  // For example, status 3 gives "the desktop has no application to open X (xdg-open exited with
  // status 3)".
  switch (status.value) {
    case 1:
      return fmt::format("the desktop did not understand the request to open {} {}", path_or_url,
                         exited);
    case 2:
      return fmt::format("the desktop could not find {} {}", path_or_url, exited);
    case 3:
      return fmt::format("the desktop has no application to open {} {}", path_or_url, exited);
    case 4:
      return fmt::format("the desktop's application failed to open {} {}", path_or_url, exited);
    default:
      return fmt::format("the desktop could not open {} {}", path_or_url, exited);
  }
}

}  // namespace

error::Result<void> open_with_default_application(std::string_view path_or_url) {
  if (auto started = process::spawn_detached(xdg_open(path_or_url)); !started) {
    return error::Error::failed(started.error().text());
  }
  return error::ok();
}

error::Result<void> open_and_check(std::string_view path_or_url, std::chrono::milliseconds wait) {
  const process::Streams detached{process::Stream::Null, process::Stream::Null,
                                  process::Stream::Null, process::Session::New};
  auto child = process::Child::spawn(xdg_open(path_or_url), detached);
  if (!child) return error::Error::failed(child.error().text());
  await_end(*child, wait);
  auto status = child->try_wait();
  if (!status) return error::Error::failed(status.error().text());
  // A child still running counts as opened. It is handed to a reaper thread because the Child
  // destructor would otherwise kill its group with SIGKILL and wait for it.
  if (!*status) return process::reap_in_background(std::move(*child));
  if (!(*status)->success()) return error::Error::failed(failure_text(path_or_url, **status));
  return error::ok();
}

}  // namespace opener
