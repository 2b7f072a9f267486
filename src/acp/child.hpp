#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "acp/unique_fd.hpp"
#include "error/error.hpp"

namespace acp {

// What to start as the agent: an absolute program path, its arguments, and the variables added to
// the inherited environment (a name given here replaces an inherited one).
struct ChildCommand {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> added_environment;
};

// The environment of a child: `inherited` ("NAME=value" entries, in order) less the names that
// `added` sets, then `added` in its order.
std::vector<std::string> child_environment(
    const std::vector<std::string>& inherited,
    const std::vector<std::pair<std::string, std::string>>& added);

// The process's own environment as "NAME=value" entries, in order.
std::vector<std::string> own_environment();

// An agent process started in a process group of its own, with pipes on its three standard
// streams and a pidfd. Ending it is the owner's business (`signal_group`, `reap`); a child still
// owned when this goes is killed with its whole group and reaped.
class ChildProcess {
 public:
  static error::Result<ChildProcess> spawn(const ChildCommand& command);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_.get(); }
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Signals every process of the child's group. Safe while the child is unreaped, since its pid
  // (the group's id) cannot be reused before then.
  void signal_group(int signal) const;
  // True once the child has exited (it stays a zombie until reaped).
  bool exited() const;
  // Waits for the child's end and collects it; does nothing when already reaped.
  void reap();

 private:
  ChildProcess(pid_t pid, UniqueFd pidfd, UniqueFd in, UniqueFd out, UniqueFd err);

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

}  // namespace acp
