/*
 * Tests process::Child (spawn, wait, try_wait, kill, signal_group, ended, reaped), spawn_detached,
 * and LiveGroups, the shared list whose end_all signals every group spawned with it and refuses
 * any later spawn. Helpers read /proc to see a child's descriptors, signal masks, state and
 * parent. With Session::NewGroup a child leads its own process group; start_group has such a shell
 * leave a sleeping grandchild in that group, so the tests can check that group signals and dropped
 * handles reach it. SlowStart keeps one spawn busy in its program search, so tests can act while a
 * start is still under way.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process/child.hpp"
#include "support/fs_env.hpp"

namespace {

using namespace std::chrono_literals;

// Each entry in /proc/<pid>/fd is named by a descriptor number, so the set holds numbers as
// strings.
std::set<std::string> descriptors_of(pid_t pid) {
  std::set<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// rfind with position 0 is a prefix test. The result keeps the tab that follows the colon, and is
// "missing" when no line has the key.
std::string status_line(pid_t pid, const std::string& key) {
  std::istringstream status(test_support::read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
  }
  return "missing";
}

TEST(Child, StartsWithOnlyItsStreamsAndDefaultSignals) {
  // The app ignores SIGPIPE and this thread blocks SIGUSR1; an inheritable descriptor is open.
  const auto old_pipe_handler = ::signal(SIGPIPE, SIG_IGN);
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
  // Descriptors 0 to 2 are already open, so this one is 3 or above; it is opened without
  // close-on-exec.
  const int inheritable = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inheritable, 3);

  // The spawn happens while all three inherited states are in force; they are undone right after
  // so later tests see the usual signal state.
  auto child = process::Child::spawn(process::Command("sleep", {"10"}));
  ::close(inheritable);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::signal(SIGPIPE, old_pipe_handler);
  ASSERT_TRUE(child) << child.error().text();

  // The program may open files of its own while it starts (sleep reads its locale); an inherited
  // descriptor would stay open for good, so wait for the set to settle.
  const std::set<std::string> streams_only{"0", "1", "2"};
  auto descriptors = descriptors_of(child->pid());
  // Retries up to 500 times at 10 ms, about 5 seconds, for descriptors the program opened itself
  // to close.
  for (int i = 0; i < 500 && descriptors != streams_only; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    descriptors = descriptors_of(child->pid());
  }
  EXPECT_EQ(descriptors, streams_only);
  // glibc keeps its two reserved signals (32 and 33, below SIGRTMIN) ignored in every child it
  // spawns; no program can use them, so only the others are compared.
  const auto ignored = std::stoull(status_line(child->pid(), "SigIgn"), nullptr, 16);
  EXPECT_EQ(ignored & ~0x180000000ull, 0u);
  // The mask is all zeros even though SIGUSR1 was blocked in the spawning thread.
  EXPECT_EQ(status_line(child->pid(), "SigBlk"), "\t0000000000000000");
  // The standard input defaults to /dev/null when no Streams are given.
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(child->pid()) + "/fd/0"),
            "/dev/null");

  // kill sends SIGKILL, as the status below confirms.
  ASSERT_TRUE(child->kill());
  const auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, process::ExitStatus::Kind::Signaled);
  EXPECT_EQ(status->value, SIGKILL);
}

TEST(Child, PipesEveryStreamAndReportsTheExitCode) {
  // All three streams are pipes; take_stdin and take_stdout hand the parent's ends to the test.
  process::Streams streams{process::Stream::Pipe, process::Stream::Pipe, process::Stream::Pipe};
  auto child = process::Child::spawn(
      process::Command("/bin/sh", {"-c", "read line; echo \"got $line\"; exit 7"}), streams);
  ASSERT_TRUE(child) << child.error().text();
  {
    // UniqueFd closes the write end when this block ends, so the child gets no further input after
    // the line.
    process::UniqueFd input = child->take_stdin();
    ASSERT_EQ(::write(input.get(), "hello\n", 6), 6);
  }
  process::UniqueFd output = child->take_stdout();
  char buffer[64];
  std::string text;
  // Reads until end of file, which comes once the shell exits and its end of the pipe closes.
  for (ssize_t n; (n = ::read(output.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  EXPECT_EQ(text, "got hello\n");
  const auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, process::ExitStatus::Kind::Exited);
  EXPECT_EQ(status->value, 7);
  // Any exit value other than zero is not success.
  EXPECT_FALSE(status->success());
  // A reaped child answers again and ignores signals.
  EXPECT_EQ(child->wait()->value, 7);
  EXPECT_TRUE(child->kill());
}

TEST(Child, AChildLeftRunningIsKilledAndReapedWithItsHandle) {
  pid_t pid = -1;
  {
    auto child = process::Child::spawn(process::Command("sleep", {"30"}));
    ASSERT_TRUE(child);
    pid = child->pid();
    // try_wait returns a Result holding an optional; an empty optional means the child is still
    // running.
    auto status = child->try_wait();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->has_value());
  }
  struct stat info;
  // The handle was destroyed at the end of the block above; a zombie would still have a /proc
  // entry, so a failing stat shows it was killed and reaped.
  EXPECT_NE(::stat(("/proc/" + std::to_string(pid)).c_str(), &info), 0);
}

TEST(SpawnDetached, StartsASessionOnNullStreamsAndReapsItInTheBackground) {
  test_support::TempDir dir;
  const auto report = dir / "report";
  // The read takes the first six fields of /proc/self/stat, the sixth being the session id. The
  // report goes to a .tmp name and is then renamed, so the file appears only when complete.
  const std::string script =
      "read -r pid comm state ppid pgrp session rest < /proc/self/stat; "
      "i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2); "
      "echo \"$pid $session $i $o $e\" > '" +
      report.string() + ".tmp'; mv '" + report.string() + ".tmp' '" + report.string() + "'";
  // spawn_detached returns no Child handle; nothing here waits for the process.
  ASSERT_TRUE(process::spawn_detached(process::Command("/bin/sh", {"-c", script})));

  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(report) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
  std::istringstream fields(test_support::read_file(report));
  std::string pid, session, in, out, err;
  fields >> pid >> session >> in >> out >> err;
  ASSERT_FALSE(pid.empty());
  // A session id equal to the pid means the child leads a new session.
  EXPECT_EQ(session, pid);
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(out, "/dev/null");
  EXPECT_EQ(err, "/dev/null");

  // No zombie is left behind: the background waiter reaps the child.
  struct stat info;
  // The same 10 second deadline covers both this wait and the one for the report.
  while (::stat(("/proc/" + pid).c_str(), &info) == 0 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(::stat(("/proc/" + pid).c_str(), &info), 0);
}

}  // namespace

namespace {

// A group leader (a shell) that starts a long sleep in its group, writes the sleep's pid to
// `pid_file`, then runs `then`.
struct GroupWithGrandchild {
  // The shell that leads the group, kept unreaped by the test until it calls wait.
  process::Child leader;
  // The sleep the shell started, a member of the leader's group but not a child of this process.
  pid_t grandchild;
};

// Waits up to 10 seconds for the shell to write the sleep's pid and newline. EXPECT is used
// instead of ASSERT because gtest's fatal assertions need a function returning void.
GroupWithGrandchild start_group(const std::filesystem::path& pid_file, const std::string& then,
                                std::shared_ptr<process::LiveGroups> groups = nullptr) {
  process::Streams streams{process::Stream::Null, process::Stream::Null, process::Stream::Null,
                           process::Session::NewGroup};
  auto child = process::Child::spawn(
      process::Command("/bin/sh",
                       {"-c", "sleep 30 & echo $! > '" + pid_file.string() + "'; " + then}),
      streams, std::move(groups));
  EXPECT_TRUE(child) << child.error().text();
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (test_support::read_file(pid_file).find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
  const std::string text = test_support::read_file(pid_file);
  EXPECT_NE(text.find('\n'), std::string::npos);
  const pid_t grandchild = std::stoi(text.substr(0, text.find('\n')));
  // The grandchild's group id equals the leader's pid, which shows it sits in the group the leader
  // created.
  EXPECT_EQ(::getpgid(grandchild), child->pid());
  return {std::move(child).value(), grandchild};
}

// Gone (init reaps it) or at least dead, within a few seconds.
bool eventually_dead(pid_t pid) {
  // The state letter follows the closing parenthesis, so ") Z" marks a zombie; an empty read means
  // the process is gone.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  for (;;) {
    const std::string stat = test_support::read_file(path);
    if (stat.empty() || stat.find(") Z") != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(10ms);
  }
}

TEST(Child, AGroupOfItsOwnIsSignalledWithItsDescendants) {
  test_support::TempDir dir;
  auto group = start_group(dir / "grandchild", "wait");
  // The shell runs wait, so it lives as long as the sleep; only a signal to the whole group ends
  // both.
  ASSERT_TRUE(group.leader.signal_group(SIGKILL));
  ASSERT_TRUE(group.leader.wait());
  EXPECT_TRUE(eventually_dead(group.grandchild));
}

TEST(Child, ALeaderThatHasEndedStaysUnreapedSoItsGroupCanStillBeSignalled) {
  test_support::TempDir dir;
  // The leader exits with 3 at once, leaving its sleep behind in the group.
  auto group = start_group(dir / "grandchild", "exit 3");
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // ended turns true once the leader has exited even though it is not reaped; as a zombie it keeps
  // its pid, so the group id stays valid.
  while (!group.leader.ended() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(group.leader.ended());
  EXPECT_FALSE(group.leader.reaped());
  EXPECT_EQ(::getpgid(group.grandchild), group.leader.pid()) << "still running in the group";
  ASSERT_TRUE(group.leader.signal_group(SIGKILL));
  EXPECT_TRUE(eventually_dead(group.grandchild));
  // wait reaps the leader only now and still reports its exit value 3.
  EXPECT_EQ(group.leader.wait()->value, 3);
}

TEST(Child, ALeaderDroppedWhileRunningTakesItsWholeGroupWithIt) {
  test_support::TempDir dir;
  pid_t leader = -1;
  pid_t grandchild = -1;
  {
    auto group = start_group(dir / "grandchild", "wait");
    EXPECT_FALSE(group.leader.ended());
    leader = group.leader.pid();
    grandchild = group.grandchild;
  }
  // An empty stat file means the leader's /proc entry is gone: destroying the handle killed and
  // reaped it before the block ended.
  EXPECT_TRUE(test_support::read_file("/proc/" + std::to_string(leader) + "/stat").empty())
      << "the leader is reaped";
  EXPECT_TRUE(eventually_dead(grandchild));
}

TEST(LiveGroups, EndingThemKillsEveryListedGroupAndStartsNoMore) {
  test_support::TempDir dir;
  auto groups = std::make_shared<process::LiveGroups>();
  const process::Streams streams{process::Stream::Null, process::Stream::Null,
                                 process::Stream::Null, process::Session::NewGroup};
  // A listed child that ends on its own is reaped with its status as any other.
  auto quick =
      process::Child::spawn(process::Command("/bin/sh", {"-c", "exit 4"}), streams, groups);
  ASSERT_TRUE(quick) << quick.error().text();
  EXPECT_EQ(quick->wait()->value, 4);

  auto first = start_group(dir / "first", "wait", groups);
  auto second = start_group(dir / "second", "wait", groups);
  // end_all sends SIGKILL to both listed groups, leaders and grandchildren alike.
  groups->end_all(SIGKILL);
  for (auto* group : {&first, &second}) {
    const auto status = group->leader.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, process::ExitStatus::Kind::Signaled);
    EXPECT_EQ(status->value, SIGKILL);
    EXPECT_TRUE(eventually_dead(group->grandchild));
  }
  // After end_all the same list refuses new spawns, and the error names the program.
  const auto late =
      process::Child::spawn(process::Command("/bin/sh", {"-c", "sleep 30"}), streams, groups);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "not starting /bin/sh: the app is ending");
}

// The children of this process that have not yet replaced this program with their own: the
// starts under way.
std::vector<pid_t> starts_under_way() {
  // A forked child that has not yet run exec still shows this program's executable.
  const auto own = std::filesystem::read_symlink("/proc/self/exe");
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the numeric entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = test_support::read_file(entry.path() / "stat");
    // The command name can contain spaces and parentheses, so parsing starts after the last
    // closing one: the state, then the parent pid.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    // The error_code overload returns an empty path if the process vanished during the scan,
    // instead of throwing.
    std::error_code gone;
    if (parent == ::getpid() && std::filesystem::read_symlink(entry.path() / "exe", gone) == own)
      found.push_back(std::stoi(name));
  }
  return found;
}

// The program with the environment less PATH, which a SlowStart makes too long to hand on.
process::Command without_search_path(std::string program) {
  // Removing PATH keeps the 200000-entry search path out of the child's environment while the
  // spawn still searches it.
  process::Command command(std::move(program));
  command.removed_environment = {"PATH"};
  return command;
}

// A start that takes long: the program is looked for in many folders before the one that has it.
class SlowStart {
 public:
  explicit SlowStart(std::shared_ptr<process::LiveGroups> groups) {
    std::string search_path;
    // 200000 missing folders come before /usr/bin:/bin, so looking up "true" must try every one of
    // them first.
    for (int i = 0; i < 200000; ++i) search_path += "/nonexistent/" + std::to_string(i) + ":";
    // Kept in an optional so finish can restore PATH early by resetting it.
    path_.emplace("PATH", (search_path + "/usr/bin:/bin").c_str());
    // The spawn runs on its own thread because it blocks for the length of the search; command and
    // groups are captured by value.
    thread_ = std::thread([this, command = without_search_path("true"), groups] {
      result_ =
          process::Child::spawn(command,
                                process::Streams{process::Stream::Null, process::Stream::Null,
                                                 process::Stream::Null, process::Session::NewGroup},
                                groups);
    });
    // Until the new process leads its group: it is looking for its program then.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    // Stops when exactly one unexec'd child exists and leads its own group, that is, the group
    // step is done and the search is running; gives up after 10 seconds.
    for (;;) {
      const auto starts = starts_under_way();
      if ((starts.size() == 1 && ::getpgid(starts[0]) == starts[0]) ||
          std::chrono::steady_clock::now() > give_up)
        break;
      std::this_thread::sleep_for(1ms);
    }
    // A further 20 ms puts the child well inside its search.
    std::this_thread::sleep_for(20ms);
  }
  // Joins the thread and restores PATH even when a test ends early.
  ~SlowStart() { finish(); }

  bool under_way() const { return !starts_under_way().empty(); }
  // Safe to call more than once: only the first call joins, and each call returns the same stored
  // result.
  error::Result<process::Child>& finish() {
    if (thread_.joinable()) thread_.join();
    path_.reset();
    return result_;
  }

 private:
  std::optional<test_support::ScopedEnv> path_;
  std::thread thread_;
  // Stays a failure reading "not started" until the thread stores the spawn's result.
  error::Result<process::Child> result_ = error::Error::failed("not started");
};

TEST(LiveGroups, AStartUnderWayHoldsUpNoOtherStart) {
  auto groups = std::make_shared<process::LiveGroups>();
  SlowStart slow(groups);
  ASSERT_TRUE(slow.under_way());
  const process::Streams streams{process::Stream::Null, process::Stream::Null,
                                 process::Stream::Null, process::Session::NewGroup};
  // The absolute path needs no search, so this spawn in the same list ends quickly while the slow
  // one still searches.
  auto quick = process::Child::spawn(without_search_path("/bin/true"), streams, groups);
  EXPECT_TRUE(slow.under_way()) << "the other start waited for the slow one";
  ASSERT_TRUE(quick) << quick.error().text();
  EXPECT_TRUE(quick->wait()->success());
  ASSERT_TRUE(slow.finish()) << slow.finish().error().text();
  EXPECT_TRUE(slow.finish()->wait()->success());
}

// Ending the list does not wait for a start under way, and reaches the child of that start
// before its program runs: SIGSTOP leaves it stopped there, and SIGKILL ends it (or it stops by
// itself, refused).
TEST(LiveGroups, EndingThemWaitsForNoStartAndReachesTheChildOfOneUnderWay) {
  auto groups = std::make_shared<process::LiveGroups>();
  SlowStart slow(groups);
  ASSERT_TRUE(slow.under_way());
  // end_all returns while the slow start is still under way, and SIGSTOP reaches its child before
  // exec.
  groups->end_all(SIGSTOP);
  const auto starts = starts_under_way();
  ASSERT_EQ(starts.size(), 1u) << "ending the list waited for the start";
  const auto state = [&] { return status_line(starts[0], "State"); };
  // A T in the State line means stopped; polls up to 500 times, 2 ms apart.
  for (int i = 0; i < 500 && state().find('T') == std::string::npos; ++i)
    std::this_thread::sleep_for(2ms);
  EXPECT_NE(state().find('T'), std::string::npos) << state();

  // After SIGKILL either the child had already been handed back and reports death by SIGKILL, or
  // the spawn itself reports refusal; both outcomes are accepted.
  groups->end_all(SIGKILL);
  auto& started = slow.finish();
  if (started) {
    const auto status = started->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, process::ExitStatus::Kind::Signaled);
    EXPECT_EQ(status->value, SIGKILL);
  } else {
    EXPECT_EQ(started.error().text(), "not starting true: the app is ending");
  }
}

}  // namespace
