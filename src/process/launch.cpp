#include "process/launch.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>

// Why not posix_spawn: it has no way to give the child a resource limit, and setting one on the
// child after the call returns (prlimit) races with the child, which may already have read the
// app's limit or started a program of its own with it. Why not fork: the app is multi-threaded,
// and a forked copy of it may find a lock held forever by a thread that did not come along.
//
// So the new process is started the way posix_spawn starts it: with clone(CLONE_VM |
// CLONE_VFORK), sharing the app's memory and suspending the calling thread until the program runs
// or the process ends. Until then the process calls only async-signal-safe functions: no lock, no
// allocation, nothing that touches the app's state; it only reads the plan made beforehand. It
// writes nothing but the reason it failed, and the errno of the suspended thread, whose value that
// thread does not read.

namespace process {
namespace {

// For the functions the new process runs. It runs them on a stack the sanitizers do not know, and
// never returns from them: their record of that stack would outlive it, and they take its end for
// a fault of the program's.
#define RUNS_IN_NEW_PROCESS __attribute__((no_sanitize("address", "thread", "undefined")))

// The new process's stack. Not the app thread's own (as vfork would have it): a frame written by
// the new process could then overwrite one that the suspended thread still needs. A page that
// nothing may touch lies below it, so that an overflow faults instead of reaching the app's memory.
class LaunchStack {
 public:
  LaunchStack() : guard_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
    void* base = ::mmap(nullptr, guard_ + kSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) {
      failure_ = errno;
      return;
    }
    base_ = static_cast<char*>(base);
    if (::mprotect(base_, guard_, PROT_NONE) != 0) failure_ = errno;
  }
  ~LaunchStack() {
    if (base_ != nullptr) ::munmap(base_, guard_ + kSize);
  }
  LaunchStack(const LaunchStack&) = delete;
  LaunchStack& operator=(const LaunchStack&) = delete;

  // The errno of a failed set-up, or 0.
  int failure() const { return failure_; }
  // The stack grows down from here.
  void* top() const { return base_ + guard_ + kSize; }

 private:
  // The new process makes a few system calls through the C library: a small stack is plenty.
  static constexpr std::size_t kSize = 64 * 1024;

  std::size_t guard_;
  char* base_ = nullptr;
  int failure_ = 0;
};

// What the new process reads, and where it leaves the reason it could not start its program.
struct Launch {
  const LaunchPlan& plan;
  std::atomic<int> failure{0};
};

[[noreturn]] RUNS_IN_NEW_PROCESS void fail_launch(Launch& launch, int error_number) {
  launch.failure.store(error_number);
  ::_exit(127);
}

// Sets up the descriptor `target` as `setup` says; 0 or the errno.
RUNS_IN_NEW_PROCESS int set_up_stream(const StreamSetup& setup, int target) {
  switch (setup.kind) {
    case StreamSetup::Kind::Keep:
      return 0;
    case StreamSetup::Kind::OpenNull: {
      const int fd = ::open("/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (fd < 0) return errno;
      if (fd == target) return 0;
      const int failure = ::dup2(fd, target) < 0 ? errno : 0;
      ::close(fd);
      return failure;
    }
    case StreamSetup::Kind::Duplicate:
      // dup2 onto itself would leave the descriptor's close-on-exec flag set.
      if (setup.source == target) return ::fcntl(target, F_SETFD, 0) < 0 ? errno : 0;
      return ::dup2(setup.source, target) < 0 ? errno : 0;
  }
  return EINVAL;
}

// A group of its own is a background group of the app's terminal, when the app has one (started
// from a shell): a program there that asks on the terminal (ssh, about a host key it does not
// know) is stopped until it is killed. Without a controlling terminal it fails at once with its
// own message, and so does all it starts, which inherits the lack. Not a session of its own
// (setsid) for this: the scheduler gives each new session a group of its own, which makes every
// short child start and end markedly slower on a busy machine.
RUNS_IN_NEW_PROCESS void leave_terminal() {
  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return;  // none
  (void)::ioctl(terminal, TIOCNOTTY);
  ::close(terminal);
}

// Runs the program from the first place that has it, as execvp would; returns only on failure,
// with the errno: EACCES when a place had it but refused it, else the last place's reason.
RUNS_IN_NEW_PROCESS int run_program(const LaunchPlan& plan) {
  int failure = ENOENT;
  bool refused = false;
  for (const std::string& path : plan.program_paths) {
    ::execve(path.c_str(), plan.argv, plan.envp);
    failure = errno;
    if (failure == EACCES) {
      refused = true;
    } else if (failure != ENOENT && failure != ENOTDIR && failure != ESTALE && failure != ENODEV &&
               failure != ETIMEDOUT) {
      return failure;
    }
  }
  return refused ? EACCES : failure;
}

// The new process, from its start to its program.
RUNS_IN_NEW_PROCESS int start_program(void* argument) {
  Launch& launch = *static_cast<Launch*>(argument);
  const LaunchPlan& plan = launch.plan;
  // A handler of the app must not run here, on the app's memory; and ignored signals would
  // survive exec (the app ignores SIGPIPE, which its children must not).
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) (void)::sigaction(signal, &default_action, nullptr);

  if (plan.session == Session::New && ::setsid() < 0) fail_launch(launch, errno);
  if (plan.session == Session::NewGroup) {
    if (::setpgid(0, 0) != 0) fail_launch(launch, errno);
    leave_terminal();
  }
  if (plan.announced_leader != nullptr) {
    plan.announced_leader->store(::getpid());
    if (plan.ending->load() != 0) fail_launch(launch, ECANCELED);
  }
  for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
    if (const int failure = set_up_stream(plan.streams[static_cast<std::size_t>(target)], target)) {
      fail_launch(launch, failure);
    }
  }
  // Whatever else the app has open, with or without close-on-exec, stays out of the program.
  if (::close_range(STDERR_FILENO + 1, ~0U, 0) != 0) fail_launch(launch, errno);
  if (plan.working_folder != nullptr && ::chdir(plan.working_folder) != 0) {
    fail_launch(launch, errno);
  }
  // Last: the app may hold more descriptors than the limit allows, and the steps above open some.
  if (plan.descriptor_limit && ::setrlimit(RLIMIT_NOFILE, &*plan.descriptor_limit) != 0) {
    fail_launch(launch, errno);
  }
  sigset_t no_signals;
  sigemptyset(&no_signals);
  ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
  fail_launch(launch, run_program(plan));
}

#undef RUNS_IN_NEW_PROCESS

}  // namespace

std::vector<std::string_view> absolute_folders(std::string_view search_path) {
  std::vector<std::string_view> folders;
  while (true) {
    const std::size_t colon = search_path.find(':');
    const std::string_view folder = search_path.substr(0, colon);
    if (folder.starts_with('/')) folders.push_back(folder);
    if (colon == std::string_view::npos) break;
    search_path.remove_prefix(colon + 1);
  }
  return folders;
}

std::vector<std::string> program_paths(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return {program};
  const char* search_path = std::getenv("PATH");
  std::vector<std::string> paths;
  for (const std::string_view folder :
       absolute_folders(search_path != nullptr ? search_path : "/bin:/usr/bin")) {
    paths.push_back(std::string(folder) + "/" + program);
  }
  return paths;
}

error::Result<pid_t> launch(const LaunchPlan& plan, const std::function<void()>& before_reaping) {
  LaunchStack stack;
  if (stack.failure() != 0) return error::Error::io_errno(stack.failure());
  Launch state{plan};
  // Every signal stays blocked while the new process shares the app's memory; it resets the
  // handlers before it unblocks them. The thread's own mask comes back afterwards.
  sigset_t all_signals, previous;
  sigfillset(&all_signals);
  ::pthread_sigmask(SIG_SETMASK, &all_signals, &previous);
  const pid_t pid = ::clone(start_program, stack.top(), CLONE_VM | CLONE_VFORK | SIGCHLD, &state);
  const int clone_failure = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return error::Error::io_errno(clone_failure);
  if (const int failure = state.failure.load()) {
    if (before_reaping) before_reaping();
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error::Error::io_errno(failure);
  }
  return pid;
}

}  // namespace process
