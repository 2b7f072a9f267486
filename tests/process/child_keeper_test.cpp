// The two ways the app's children end with it: its own exit, which gives them SIGTERM and a short
// grace before SIGKILL, and the keeper, which ends what is left once the app's end of it has
// closed, as it does when the app is killed.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "process/child.hpp"
#include "process/child_keeper.hpp"
#include "process/group_signal.hpp"
#include "process/live_groups.hpp"
#include "support/fs_env.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const process::Streams kGroupOfItsOwn{process::Stream::Null, process::Stream::Pipe,
                                      process::Stream::Null, process::Session::NewGroup};

// True once `pid` has ended: gone, or a zombie.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (text.empty()) return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && text.compare(close + 2, 1, "Z") == 0;
}

bool ends_within(pid_t pid, std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  while (!ended(pid) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  return ended(pid);
}

// The first line the child writes.
std::string first_line(process::Child& child) {
  auto out = child.take_stdout();
  std::string line;
  char c;
  while (::read(out.get(), &c, 1) == 1 && c != '\n') line += c;
  return line;
}

TEST(LiveGroups, EndingGracefullyGivesSigtermFirstThenKillsWhatIgnoresIt) {
  test_support::TempDir dir;
  const auto marker = dir.path() / "terminated";
  auto groups = std::make_shared<process::LiveGroups>();
  // One child ends on SIGTERM after noting it, the other ignores it; each is reaped by a thread of
  // its own, as a run to completion is.
  auto polite = process::Child::spawn(
      process::Command("/bin/sh", {"-c",
                                   "trap 'echo > \"$0\"; exit 3' TERM; echo up; "
                                   "while :; do sleep 0.05; done",
                                   marker.string()}),
      kGroupOfItsOwn, groups);
  auto stubborn = process::Child::spawn(
      process::Command("/bin/sh", {"-c", "trap '' TERM; echo up; while :; do sleep 0.05; done"}),
      kGroupOfItsOwn, groups);
  ASSERT_TRUE(polite && stubborn);
  ASSERT_EQ(first_line(*polite), "up");
  ASSERT_EQ(first_line(*stubborn), "up");
  process::ExitStatus polite_status, stubborn_status;
  std::thread polite_waiter([&] { polite_status = *polite->wait(); });
  std::thread stubborn_waiter([&] { stubborn_status = *stubborn->wait(); });

  const auto started = Clock::now();
  groups->end_all_gracefully(700ms);
  const auto took = Clock::now() - started;
  polite_waiter.join();
  stubborn_waiter.join();

  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(polite_status.kind, process::ExitStatus::Kind::Exited);
  EXPECT_EQ(polite_status.value, 3);
  EXPECT_EQ(stubborn_status.kind, process::ExitStatus::Kind::Signaled);
  EXPECT_EQ(stubborn_status.value, SIGKILL);
  EXPECT_GE(took, 650ms);
  EXPECT_LT(took, 5s);
  // Nothing is started on an ended list.
  EXPECT_FALSE(process::Child::spawn(process::Command("true"), kGroupOfItsOwn, groups));
}

TEST(ChildKeeper, EndsTheGroupsLeftWhenTheAppsEndOfItCloses) {
  auto started_keeper = process::ChildKeeper::start(QUEVRA_CHILD_KEEPER);
  ASSERT_TRUE(started_keeper) << started_keeper.error().text();
  std::shared_ptr<process::ChildKeeper> keeper = std::move(started_keeper).value();
  auto groups = std::make_shared<process::LiveGroups>(keeper);
  // A leader that leaves two processes in its group and ends: one that SIGTERM ends, one that
  // ignores it. Neither is the app's child, and the leader is reaped, so only its group is left.
  auto leader = process::Child::spawn(
      process::Command("/bin/sh", {"-c",
                                   "sleep 60 >/dev/null & echo $!; "
                                   "(trap '' TERM; exec sleep 61 >/dev/null) & echo $!"}),
      kGroupOfItsOwn, groups);
  ASSERT_TRUE(leader);
  auto out = leader->take_stdout();
  std::string text;
  char chunk[64];
  for (ssize_t n; (n = ::read(out.get(), chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  ASSERT_TRUE(leader->wait());
  const pid_t dies_on_term = std::stoi(text);
  const pid_t ignores_term = std::stoi(text.substr(text.find('\n') + 1));
  ASSERT_FALSE(ended(dies_on_term));
  ASSERT_FALSE(ended(ignores_term));

  // What the system does when the app ends however it ends: the app's end of the socket closes.
  const pid_t keeper_pid = keeper->pid();
  const auto started = Clock::now();
  groups.reset();
  keeper.reset();
  EXPECT_TRUE(ends_within(dies_on_term, 1s));
  EXPECT_TRUE(ends_within(ignores_term, 1s));
  EXPECT_GE(Clock::now() - started, process::kEndGrace - 100ms);
  EXPECT_TRUE(ended(keeper_pid));
}

}  // namespace
