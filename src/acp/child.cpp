/*
 * Starts an agent program with posix_spawn and owns the resulting process. spawn makes three
 * close-on-exec pipes and builds argv, plus an environment from the app's own in which the
 * command's variables replace same-named ones. It puts the pipes' child ends on fds 0 to 2 of a
 * child leading a new process group, then opens a pidfd for it. The ChildProcess keeps the parent
 * ends, the pid and the pidfd; a pid of -1 marks a child already reaped or moved from.
 */
#include "acp/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

extern char** environ;

namespace acp {

namespace {

// An entry without '=' is its own name.
std::string_view entry_name(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

error::Result<Pipe> make_pipe() {
  int fds[2];
  // Close-on-exec keeps these ends out of any other program the app starts; dup2 in the child
  // clears the flag on the copies at fds 0 to 2.
  if (::pipe2(fds, O_CLOEXEC) != 0) return error::Error::io_errno(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// posix_spawn's attributes and file actions, destroyed with their owner.
struct SpawnSettings {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSettings() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
};

// The child gets a group of its own (so that ending it reaches every process it starts), the
// default disposition of every signal and an empty signal mask, whatever the app's threads use.
int prepare(SpawnSettings& settings, const Pipe& in, const Pipe& out, const Pipe& err) {
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  int rc = 0;
  // Returns the first nonzero error number and skips the calls after it. A process group of 0
  // makes the child's group id its own pid, and closing from fd 3 drops the pipes' original
  // descriptors in the child.
  if ((rc = posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETPGROUP |
                                                               POSIX_SPAWN_SETSIGMASK |
                                                               POSIX_SPAWN_SETSIGDEF)) ||
      (rc = posix_spawnattr_setpgroup(&settings.attributes, 0)) ||
      (rc = posix_spawnattr_setsigmask(&settings.attributes, &none)) ||
      (rc = posix_spawnattr_setsigdefault(&settings.attributes, &all)) ||
      (rc = posix_spawn_file_actions_adddup2(&settings.actions, in.read.get(), 0)) ||
      (rc = posix_spawn_file_actions_adddup2(&settings.actions, out.write.get(), 1)) ||
      (rc = posix_spawn_file_actions_adddup2(&settings.actions, err.write.get(), 2)) ||
      (rc = posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3))) {
    return rc;
  }
  return 0;
}

}  // namespace

std::vector<std::string> child_environment(
    const std::vector<std::string>& inherited,
    const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> environment;
  for (const auto& entry : inherited) {
    bool replaced = false;
    // Inherited {"PATH=/a", "HOME=/h"} with added {("PATH", "/b")} gives {"HOME=/h", "PATH=/b"}.
    for (const auto& [name, value] : added) replaced = replaced || entry_name(entry) == name;
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& [name, value] : added) environment.push_back(name + "=" + value);
  return environment;
}

std::vector<std::string> own_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

error::Result<ChildProcess> ChildProcess::spawn(const ChildCommand& command) {
  auto in = TRY(make_pipe());
  auto out = TRY(make_pipe());
  auto err = TRY(make_pipe());

  // argv points into these strings, so they must outlive posix_spawn; argv[0] is the program path,
  // and posix_spawn does not search PATH.
  std::vector<std::string> arguments{command.program};
  arguments.insert(arguments.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  auto environment = child_environment(own_environment(), command.added_environment);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  SpawnSettings settings;
  if (const int rc = prepare(settings, in, out, err); rc != 0) {
    return error::Error::failed(
        fmt::format("failed to start {}: {}", command.program, error::describe_os_error(rc)));
  }
  pid_t pid = -1;
  if (const int rc = ::posix_spawn(&pid, command.program.c_str(), &settings.actions,
                                   &settings.attributes, argv.data(), envp.data());
      rc != 0) {
    return error::Error::failed(
        fmt::format("failed to start {}: {}", command.program, error::describe_os_error(rc)));
  }
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) {
    // errno is saved before kill and waitpid can overwrite it; the child is killed and reaped so
    // that no unwatched zombie is left.
    const int open_error = errno;
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return error::Error::failed(fmt::format("failed to watch {}: {}", command.program,
                                            error::describe_os_error(open_error)));
  }
  // The child's ends of the pipes close when the Pipe objects go at return, so the child's exit
  // shows as end of file on its stdout and stderr.
  return ChildProcess(pid, std::move(pidfd), std::move(in.write), std::move(out.read),
                      std::move(err.read));
}

ChildProcess::ChildProcess(pid_t pid, UniqueFd pidfd, UniqueFd in, UniqueFd out, UniqueFd err)
    : pid_(pid),
      pidfd_(std::move(pidfd)),
      stdin_(std::move(in)),
      stdout_(std::move(out)),
      stderr_(std::move(err)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child this object held is killed with its group and reaped before it takes the other's.
    if (pid_ > 0) {
      signal_group(SIGKILL);
      reap();
    }
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    signal_group(SIGKILL);
    reap();
  }
}

void ChildProcess::signal_group(int signal) const {
  if (pid_ > 0) ::kill(-pid_, signal);
}

bool ChildProcess::exited() const {
  if (pid_ <= 0) return true;
  pollfd watch{pidfd_.get(), POLLIN, 0};
  // The pidfd becomes readable once the process exits; the zero timeout makes this a check that
  // never waits.
  return ::poll(&watch, 1, 0) == 1;
}

void ChildProcess::reap() {
  if (pid_ <= 0) return;
  // Retries only on EINTR; any other failure also ends the wait and marks the child reaped.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace acp
