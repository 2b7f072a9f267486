#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "error/error.hpp"
#include "process/command.hpp"
#include "process/live_groups.hpp"
#include "process/unique_fd.hpp"

namespace process {

// Where one of the child's standard streams goes. Given is for the input alone: the descriptor
// in Streams::given_input.
enum class Stream { Null, Pipe, Inherit, Given };
// Whether the child stays in the app's process group, leads a process group of its own (so that
// it can be signalled with everything it starts) without the app's controlling terminal, or leads
// a session of its own, away from the app's terminal and its signals.
enum class Session { Same, NewGroup, New };

struct Streams {
  Stream input = Stream::Null;
  Stream output = Stream::Pipe;
  Stream error = Stream::Pipe;
  Session session = Session::Same;
  int given_input = -1;  // the child's standard input when `input` is Stream::Given
};

// How a child ended.
struct ExitStatus {
  enum class Kind { Exited, Signaled };
  Kind kind = Kind::Exited;
  int value = 0;  // the exit code, or the signal number

  // Ended normally with code 0.
  bool success() const { return kind == Kind::Exited && value == 0; }
};

// A running child process, started (launch.hpp) with only its three standard streams open, every
// signal at its default disposition, an empty signal mask and the limit on open files the program
// started with. It is known by a pidfd, so signals and waits can never reach another process that
// reuses its pid. A child that is still unreaped when its Child goes away is killed (with its whole
// process group when it leads one, so that nothing it started is left behind) and reaped.
class Child {
 public:
  // Starts the child; the error is an Error::Io with the operating system's reason, or an
  // Error::Failed naming the text when the program, an argument, the working folder or an
  // environment entry holds a NUL byte (nothing is started then). A child with a
  // group of its own is listed in `live_groups` (when given) from its start until it is reaped;
  // nothing is started there once the list has been ended.
  static error::Result<Child> spawn(const Command& command, const Streams& streams = {},
                                    std::shared_ptr<LiveGroups> live_groups = nullptr);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();

  pid_t pid() const { return pid_; }
  // Readable (poll) once the child has ended.
  int pidfd() const { return pidfd_.get(); }

  // The app's ends of the pipes asked for in Streams; empty for the other streams.
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Sends `signal` unless the child has been reaped already.
  error::Result<void> send_signal(int signal);
  error::Result<void> kill();
  // Sends `signal` to the child's whole process group (Session::NewGroup or Session::New) while
  // the child is unreaped, which keeps the group's id from being reused.
  error::Result<void> signal_group(int signal);
  // True once the child has ended, without reaping it: its group can still be signalled.
  bool ended() const;
  // Waits for the child's end and reaps it; a reaped child answers its status again.
  error::Result<ExitStatus> wait();
  // The status if the child has ended (and reaps it), nothing while it runs.
  error::Result<std::optional<ExitStatus>> try_wait();
  bool reaped() const { return status_.has_value(); }

 private:
  Child(pid_t pid, UniqueFd pidfd, bool leads_group)
      : pid_(pid), pidfd_(std::move(pidfd)), leads_group_(leads_group) {}
  error::Result<std::optional<ExitStatus>> wait_with(int flags);
  void kill_and_reap();

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  bool leads_group_ = false;
  std::shared_ptr<LiveGroups> groups_;  // where the group is listed, until the child is reaped
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  std::optional<ExitStatus> status_;
};

// Hands the child to a thread of its own that reaps it whenever it ends.
error::Result<void> reap_in_background(Child child);

// Starts a child that outlives the call: a session of its own, standard streams on /dev/null,
// reaped in the background when it ends. Returns once the child has started.
error::Result<void> spawn_detached(const Command& command);

}  // namespace process
