#include "process/child.hpp"
#include "process/child_keeper.hpp"
#include "process/descriptor_limit.hpp"
#include "process/launch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares the pidfd functions without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace process {
namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Both ends close on exec, so a child started by another thread never holds one open.
int make_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  pipe.read.reset(fds[0]);
  pipe.write.reset(fds[1]);
  return 0;
}

std::string_view variable_name(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// PATH=... with only its absolute folders: what the child starts (git's ssh and helpers, a shell's
// commands) is looked up after its change into a vault, whose files must never be run.
std::string with_absolute_search_path(std::string entry) {
  if (variable_name(entry) != "PATH") return entry;
  std::string kept = "PATH=";
  for (const std::string_view folder : absolute_folders(std::string_view(entry).substr(5))) {
    if (kept.size() > 5) kept += ':';
    kept += folder;
  }
  return kept;
}

// The inherited environment, less the removed and the replaced names, then the additions. An
// addition named twice keeps its last value.
std::vector<std::string> child_environment(const Command& command) {
  const auto overridden = [&](std::string_view name) {
    return std::any_of(command.removed_environment.begin(), command.removed_environment.end(),
                       [&](const std::string& removed) { return removed == name; }) ||
           std::any_of(command.environment.begin(), command.environment.end(),
                       [&](const auto& added) { return added.first == name; });
  };
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!overridden(variable_name(*entry))) entries.push_back(with_absolute_search_path(*entry));
  }
  for (std::size_t i = 0; i < command.environment.size(); ++i) {
    const auto& added = command.environment[i];
    const bool replaced_later = std::any_of(
        command.environment.begin() + static_cast<std::ptrdiff_t>(i) + 1, command.environment.end(),
        [&](const auto& other) { return other.first == added.first; });
    if (!replaced_later)
      entries.push_back(with_absolute_search_path(added.first + "=" + added.second));
  }
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// How the child's descriptor gets its stream. `pipe_end` is the child's end when the stream is a
// pipe, or the descriptor given for it.
StreamSetup stream_setup(Stream stream, int pipe_end) {
  switch (stream) {
    case Stream::Null:
      return {StreamSetup::Kind::OpenNull};
    case Stream::Pipe:
    case Stream::Given:
      return {StreamSetup::Kind::Duplicate, pipe_end};
    case Stream::Inherit:
      return {StreamSetup::Kind::Keep};
  }
  return {};
}

bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// The text with each NUL shown as "\0", for a message that names it.
std::string show_nul(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\0')
      shown += "\\0";
    else
      shown += c;
  }
  return shown;
}

// The system would end each of these texts at its first NUL and the child would get another
// request than the one asked for, so such a command is never started. An environment value is
// not shown: it may be a secret.
std::optional<std::string> nul_in(const Command& command) {
  if (has_nul(command.program))
    return "the program name contains a NUL byte: " + show_nul(command.program);
  for (std::size_t i = 0; i < command.arguments.size(); ++i) {
    if (has_nul(command.arguments[i])) {
      return "argument " + std::to_string(i + 1) +
             " contains a NUL byte: " + show_nul(command.arguments[i]);
    }
  }
  if (command.working_folder && has_nul(command.working_folder->native()))
    return "the working folder contains a NUL byte: " + show_nul(command.working_folder->native());
  for (const auto& [name, value] : command.environment) {
    if (has_nul(name) || has_nul(value))
      return "the environment variable " + show_nul(name) + " contains a NUL byte";
  }
  return std::nullopt;
}

error::Error app_ending(const Command& command) {
  return error::Error::failed("not starting " + command.program + ": the app is ending");
}

ExitStatus status_from(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return {ExitStatus::Kind::Exited, info.si_status};
  return {ExitStatus::Kind::Signaled, info.si_status};
}

}  // namespace

error::Result<Child> Child::spawn(const Command& command, const Streams& streams,
                                  std::shared_ptr<LiveGroups> live_groups) {
  if (auto refused = nul_in(command)) return error::Error::failed(std::move(*refused));
  const bool leads_group = streams.session != Session::Same;
  // Listed from before the start, so that ending the list never misses a child being born.
  std::optional<LiveGroups::Start> start;
  if (leads_group && live_groups) {
    start.emplace(*live_groups);
    if (start->refused()) return app_ending(command);
  }

  Pipe input, output, errors;
  if (streams.input == Stream::Pipe) {
    if (int e = make_pipe(input)) return error::Error::io_errno(e);
  }
  if (streams.output == Stream::Pipe) {
    if (int e = make_pipe(output)) return error::Error::io_errno(e);
  }
  if (streams.error == Stream::Pipe) {
    if (int e = make_pipe(errors)) return error::Error::io_errno(e);
  }

  const int input_end = streams.input == Stream::Given ? streams.given_input : input.read.get();
  if (streams.input == Stream::Given && input_end < 0) {
    return error::Error::failed("no descriptor was given for the input of " + command.program);
  }
  std::vector<std::string> argv_texts;
  argv_texts.reserve(command.arguments.size() + 1);
  argv_texts.push_back(command.program);
  argv_texts.insert(argv_texts.end(), command.arguments.begin(), command.arguments.end());
  std::vector<std::string> env_texts = child_environment(command);
  std::vector<char*> argv = pointers_to(argv_texts);
  std::vector<char*> envp = pointers_to(env_texts);

  LaunchPlan plan;
  plan.streams = {stream_setup(streams.input, input_end),
                  stream_setup(streams.output, output.write.get()),
                  stream_setup(streams.error, errors.write.get())};
  plan.session = streams.session;
  if (command.working_folder) plan.working_folder = command.working_folder->c_str();
  // Programs written for the usual limit on open files (select() among them) get that one, from
  // their first instruction on, and so does everything they start.
  plan.descriptor_limit = child_descriptor_limit();
  plan.program_paths = program_paths(command.program);
  plan.argv = argv.data();
  plan.envp = envp.data();
  if (start) {
    plan.announced_leader = start->announced_leader();
    plan.ending = start->ending();
  }
  // A failed start's process may have announced its group: it leaves the list before its pid is
  // freed.
  bool ending = false;
  auto launched = launch(plan, [&] {
    ending = start && start->ending()->load() != 0;
    start.reset();
  });
  if (!launched) return ending ? app_ending(command) : launched.error();
  const pid_t pid = *launched;

  // The pid stays ours until it is reaped, so opening its pidfd now cannot name another process.
  UniqueFd pidfd(pidfd_open(pid, 0));
  if (!pidfd) {
    const int open_failure = errno;
    ::kill(leads_group ? -pid : pid, SIGKILL);
    start.reset();
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error::Error::io_errno(open_failure);
  }

  Child child(pid, std::move(pidfd), leads_group);
  if (start) {
    start->listed(pid, child.pidfd_.get());
    child.groups_ = std::move(live_groups);
  }
  child.stdin_ = std::move(input.write);
  child.stdout_ = std::move(output.read);
  child.stderr_ = std::move(errors.read);
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      leads_group_(other.leads_group_),
      groups_(std::move(other.groups_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    leads_group_ = other.leads_group_;
    groups_ = std::move(other.groups_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

Child::~Child() {
  kill_and_reap();
}

void Child::kill_and_reap() {
  if (!pidfd_ || status_) return;
  (void)(leads_group_ ? signal_group(SIGKILL) : kill());
  (void)wait();
}

error::Result<void> Child::send_signal(int signal) {
  if (status_) return error::ok();
  if (pidfd_send_signal(pidfd_.get(), signal, nullptr, 0) != 0 && errno != ESRCH) {
    return error::Error::io_errno(errno);
  }
  return error::ok();
}

error::Result<void> Child::kill() {
  return send_signal(SIGKILL);
}

error::Result<void> Child::signal_group(int signal) {
  if (status_) return error::ok();
  if (::kill(-pid_, signal) != 0 && errno != ESRCH) return error::Error::io_errno(errno);
  return error::ok();
}

bool Child::ended() const {
  if (status_ || !pidfd_) return true;
  pollfd watch{pidfd_.get(), POLLIN, 0};
  while (::poll(&watch, 1, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return (watch.revents & POLLIN) != 0;
}

error::Result<std::optional<ExitStatus>> Child::wait_with(int flags) {
  if (status_) return status_;
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  const id_t pidfd = static_cast<id_t>(pidfd_.get());
  // A listed group leaves its list before the reaping frees its id, so first only look.
  const int look_only = groups_ ? WNOWAIT : 0;
  while (waitid(P_PIDFD, pidfd, &info, WEXITED | flags | look_only) != 0) {
    if (errno != EINTR) return error::Error::io_errno(errno);
  }
  if (info.si_pid == 0) return std::optional<ExitStatus>();  // still running (WNOHANG)
  if (groups_) {
    {
      std::lock_guard lock(groups_->mutex_);
      groups_->groups_.erase(pid_);
    }
    groups_->reaped_.notify_all();
    groups_.reset();
    while (waitid(P_PIDFD, pidfd, &info, WEXITED) != 0) {
      if (errno != EINTR) return error::Error::io_errno(errno);
    }
  }
  status_ = status_from(info);
  return status_;
}

error::Result<ExitStatus> Child::wait() {
  auto status = TRY(wait_with(0));
  return *status;
}

error::Result<std::optional<ExitStatus>> Child::try_wait() {
  return wait_with(WNOHANG);
}

error::Result<void> reap_in_background(Child child) {
  try {
    std::thread([child = std::move(child)]() mutable { (void)child.wait(); }).detach();
  } catch (const std::system_error& failure) {
    return error::Error::failed(std::string("failed to start the reaper of a child: ") +
                                failure.what());
  }
  return error::ok();
}

error::Result<void> spawn_detached(const Command& command) {
  Streams streams{Stream::Null, Stream::Null, Stream::Null, Session::New};
  return reap_in_background(TRY(Child::spawn(command, streams)));
}

}  // namespace process
