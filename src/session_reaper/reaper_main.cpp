// The reaper of one agent session (quevra-session-reaper PARENT -- PROGRAM [ARGUMENT...]): runs
// the adapter PROGRAM as its child with its own standard streams, and makes sure that nothing the
// adapter starts outlives the session, not even a process that left the adapter's process group
// or session (setsid) or was orphaned on the way.
//
// It is a child subreaper, so every orphaned descendant becomes its child rather than init's.
// When the adapter ends, or the reaper is told to stop (SIGTERM, SIGINT or SIGHUP: the app ending
// the session, the keeper after the app's end, or the app's thread that started it going away),
// it ends every remaining descendant: SIGTERM to all of them, up to kGrace for them to go, then
// SIGKILL until it has no child left. Then it exits as the adapter did.
//
// PARENT is the pid of the app that started it: had the app already ended before the reaper took
// its death signal, the reaper would otherwise wait for a signal that never comes.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "error/error.hpp"
#include "process/unique_fd.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// How long the descendants have between SIGTERM and SIGKILL: less than the app and its keeper
// give the reaper's group (kEndGrace), so that the reaper itself is done before they kill it.
constexpr std::chrono::milliseconds kGrace{1000};
constexpr std::chrono::milliseconds kPoll{10};
// What begins each line the reaper writes; the app reads its reason for a failed start.
constexpr std::string_view kPrefix = "quevra-session-reaper: ";

std::optional<pid_t> parent_of(pid_t pid);

std::optional<pid_t> parse_pid(std::string_view text) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Every process whose parent is `parent`, from the whole of /proc: for a kernel without the lists
// of children.
std::vector<pid_t> children_from_every_process(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const auto pid = parse_pid(entry.path().filename().native());
    if (pid && parent_of(*pid) == parent) children.push_back(*pid);
  }
  return children;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  bool listed = false;
  std::error_code ignored;
  const std::filesystem::path tasks = "/proc/" + std::to_string(parent) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
    std::ifstream list(task.path() / "children");
    listed = listed || list.is_open();
    for (pid_t child; list >> child;) children.push_back(child);
  }
  if (!listed) return children_from_every_process(parent);
  return children;
}

std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  const auto after_name = stat.rfind(')');
  if (after_name == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(after_name + 2));
  char state = 0;
  pid_t parent = 0;
  if (!(fields >> state >> parent)) return std::nullopt;
  return parent;
}

// Sends `signal` to `pid` if it is still a child of `parent`. The pidfd is taken first and the
// parent checked after: a number that was handed out again names another process, which is then
// no child of `parent` and is left alone.
void signal_if_child_of(pid_t pid, pid_t parent, int signal) {
  process::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd || parent_of(pid) != parent) return;
  ::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0);
}

// Sends `signal` to every descendant, the children of each before its own children are looked up.
void signal_descendants(int signal) {
  std::vector<pid_t> parents{::getpid()};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    for (const pid_t child : children_of(parent)) {
      signal_if_child_of(child, parent, signal);
      parents.push_back(child);
    }
  }
}

// How the adapter ended, as an exit code of the reaper.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

class Reaper {
 public:
  explicit Reaper(pid_t adapter) : adapter_(adapter) {}

  // Reaps every child that has ended; false once no child is left.
  bool reap_ended() {
    for (;;) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, WNOHANG);
      if (pid > 0) {
        if (pid == adapter_) adapter_status_ = status;
        continue;
      }
      if (pid < 0 && errno == EINTR) continue;
      return pid == 0;
    }
  }

  bool adapter_ended() const { return adapter_status_.has_value(); }
  int exit_code() const { return adapter_status_ ? exit_code_of(*adapter_status_) : 1; }

  // SIGTERM to every descendant, up to kGrace for them to go, then SIGKILL to each child in turn
  // (and to each descendant orphaned to the reaper by that) until none is left. Killing only its
  // own children, which no one else can reap, the reaper never kills a number handed out again.
  void end_descendants() {
    signal_descendants(SIGTERM);
    const auto deadline = Clock::now() + kGrace;
    while (reap_ended() && Clock::now() < deadline) std::this_thread::sleep_for(kPoll);
    while (reap_ended()) {
      for (const pid_t child : children_of(::getpid())) ::kill(child, SIGKILL);
      std::this_thread::sleep_for(kPoll);
    }
  }

 private:
  pid_t adapter_;
  std::optional<int> adapter_status_;
};

void write_line(const std::string& text) {
  const std::string line = std::string(kPrefix) + text + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

[[noreturn]] void run_adapter(char** argv, const sigset_t& original_mask) {
  ::sigprocmask(SIG_SETMASK, &original_mask, nullptr);
  ::execv(argv[0], argv);
  const int failure = errno;
  write_line("failed to start " + std::string(argv[0]) + ": " + error::describe_os_error(failure));
  ::_exit(127);
}

// The reaper keeps none of the adapter's streams open: the app sees their end when the adapter's
// side ends, not when the reaper does.
void let_go_of_streams() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) ::dup2(null, stream);
  ::close(null);
}

}  // namespace

int main(int argc, char** argv) {
  const auto parent = argc > 3 ? parse_pid(argv[1]) : std::nullopt;
  if (!parent || std::string_view(argv[2]) != "--") {
    write_line("usage: quevra-session-reaper PARENT -- PROGRAM [ARGUMENT...]");
    return 2;
  }
  sigset_t stops, original_mask;
  sigemptyset(&stops);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&stops, signal);
  ::sigprocmask(SIG_BLOCK, &stops, &original_mask);
  process::UniqueFd signals(::signalfd(-1, &stops, SFD_CLOEXEC));
  if (!signals || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 ||
      ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
    write_line("cannot watch the session: " + error::describe_os_error(errno));
    return 1;
  }
  const pid_t adapter = ::fork();
  if (adapter < 0) {
    write_line("failed to start " + std::string(argv[3]) + ": " + error::describe_os_error(errno));
    return 127;
  }
  if (adapter == 0) run_adapter(argv + 3, original_mask);
  let_go_of_streams();

  Reaper reaper(adapter);
  bool stopping = ::getppid() != *parent;
  while (!stopping && !reaper.adapter_ended()) {
    signalfd_siginfo received{};
    const ssize_t count = ::read(signals.get(), &received, sizeof received);
    if (count < 0 && errno == EINTR) continue;
    if (count != static_cast<ssize_t>(sizeof received)) break;
    if (received.ssi_signo == SIGCHLD) {
      reaper.reap_ended();
    } else {
      stopping = true;
    }
  }
  reaper.end_descendants();
  return reaper.exit_code();
}
