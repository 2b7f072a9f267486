/*
 * Tests process::run_to_completion, which runs a Command with a time limit and returns its trimmed
 * standard output, or an error made by one of three ErrorPolicy builders: spawn_failure when the
 * start fails, time_out at the deadline, and failure, given the trimmed standard error, when the
 * program exits nonzero or is killed. Each run joins a LiveGroups list, and that list's end_all
 * ends it. kPolicy tags every error with the builder that made it, and outcome turns any result
 * into one string for comparison. The tests cover statuses and streams, refused NUL bytes, working
 * folder and environment, large outputs, the deadline, descriptor leaks, threads and relative
 * search-path entries.
 */
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "process/run.hpp"
#include "support/fs_env.hpp"

namespace {

using namespace std::chrono_literals;
using error::Error;

// A policy whose errors show which builder made them and with what.
const process::ErrorPolicy kPolicy{
    .spawn_failure = [](const Error& e) { return Error::refused("spawn: " + e.text()); },
    .time_out =
        [](std::chrono::nanoseconds limit) {
          // For a 1500 ms limit whole_seconds gives 1, so the text reads "time-out: 1s".
          return Error::refused(fmt::format("time-out: {}s", process::whole_seconds(limit)));
        },
    .failure =
        [](std::string standard_error) { return Error::failed("failure: " + standard_error); },
};

// Each run gets a list of its own, so no other test's end_all can reach it.
error::Result<std::string> run_shell(const std::string& script,
                                     std::chrono::nanoseconds limit = 30s) {
  return process::run_to_completion(process::Command("/bin/sh", {"-c", script}), limit, kPolicy,
                                    std::make_shared<process::LiveGroups>());
}

std::string outcome(const error::Result<std::string>& result) {
  return result ? "ok: " + *result : "error: " + result.error().text();
}

struct RunCase {
  const char* name;
  const char* script;
  std::string expected;
};

class RunOutcomeTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunOutcomeTest, AnswersPerExitStatusAndStreams) {
  EXPECT_EQ(outcome(run_shell(GetParam().script)), GetParam().expected);
}

// The last argument makes each case's name field the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunOutcomeTest,
    testing::Values(
        RunCase{"nothing_written", "exit 0", "ok: "},
        RunCase{"trimmed_output", "printf '  main\\n\\n'", "ok: main"},
        RunCase{"inner_white_space_kept", "printf ' a  b\\tc \\n'", "ok: a  b\tc"},
        RunCase{"unicode_white_space_trimmed", "printf '\\342\\200\\203x\\302\\240\\n'", "ok: x"},
        RunCase{"invalid_utf8_replaced", "printf 'a\\377b\\342\\202'",
                "ok: a\xEF\xBF\xBD"
                "b\xEF\xBF\xBD"},
        RunCase{"standard_error_ignored_on_success", "echo out; echo noise >&2", "ok: out"},
        RunCase{"standard_output_dropped_on_failure", "echo out; exit 1", "error: failure: "},
        RunCase{"trimmed_standard_error", "echo out; printf '\\n  bad thing \\n' >&2; exit 3",
                "error: failure: bad thing"},
        RunCase{"white_space_only_standard_error", "printf ' \\n\\t' >&2; exit 1",
                "error: failure: "},
        RunCase{"signal_is_failure", "echo killed >&2; kill -KILL $$", "error: failure: killed"},
        RunCase{"standard_input_is_at_end", "cat; echo done", "ok: done"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunToCompletion, SpawnFailuresGoToTheirBuilder) {
  test_support::TempDir dir;
  // The spawn error carries the system's text and errno, here 2 for a program that does not exist.
  EXPECT_EQ(outcome(process::run_to_completion(process::Command(dir.path() / "missing"), 5s,
                                               kPolicy, std::make_shared<process::LiveGroups>())),
            "error: spawn: No such file or directory (os error 2)");
  test_support::write_file(dir / "plain", "echo hi\n");
  ::chmod((dir / "plain").c_str(), 0644);
  EXPECT_EQ(outcome(process::run_to_completion(process::Command(dir.path() / "plain"), 5s, kPolicy,
                                               std::make_shared<process::LiveGroups>())),
            "error: spawn: Permission denied (os error 13)");
  process::Command in_missing_folder("/bin/true");
  // A working folder that does not exist is also reported through spawn_failure, with errno 2.
  in_missing_folder.working_folder = dir / "no-such-folder";
  EXPECT_EQ(outcome(process::run_to_completion(in_missing_folder, 5s, kPolicy,
                                               std::make_shared<process::LiveGroups>())),
            "error: spawn: No such file or directory (os error 2)");
}

struct NulCase {
  const char* name;
  void (*cut)(process::Command&);  // puts a NUL into one part of a command that would run
  std::string (*expected)(const std::string& folder);  // given the command's working folder
};

class NulRefusalTest : public testing::TestWithParam<NulCase> {};

TEST_P(NulRefusalTest, IsASpawnFailureAndNothingRuns) {
  test_support::TempDir dir;
  // The shell gets three arguments; "docs/a.md" is the one at index 2 and is never read by the
  // script.
  process::Command command("/bin/sh", {"-c", "touch ran", "docs/a.md"});
  command.current_dir(dir.path()).env("QUEVRA_TEST_VALUE", "plain");
  GetParam().cut(command);
  EXPECT_EQ(outcome(process::run_to_completion(command, 5s, kPolicy,
                                               std::make_shared<process::LiveGroups>())),
            GetParam().expected(dir.path().string()));
  // No file named ran exists, so the refusal happened before any process ran the script.
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, NulRefusalTest,
    testing::Values(
        NulCase{"program", [](process::Command& c) { c.program = "/bin/sh\0-x"s; },
                [](const std::string&) {
                  // In the error text the NUL byte is shown as the two characters backslash and
                  // zero.
                  return "error: spawn: the program name contains a NUL byte: /bin/sh\\0-x"s;
                }},
        NulCase{"argument", [](process::Command& c) { c.arguments[2] += "\0other.md"s; },
                [](const std::string&) {
                  // arguments[2] is reported as argument 3: the count in the text starts at one.
                  return "error: spawn: argument 3 contains a NUL byte: docs/a.md\\0other.md"s;
                }},
        NulCase{"working_folder",
                [](process::Command& c) { c.working_folder = c.working_folder->native() + "\0x"s; },
                [](const std::string& folder) {
                  return "error: spawn: the working folder contains a NUL byte: " + folder + "\\0x";
                }},
        NulCase{"environment_value",
                [](process::Command& c) { c.env("QUEVRA_TEST_VALUE", "secret\0rest"s); },
                [](const std::string&) {
                  // The text names only the variable and leaves its value out.
                  return "error: spawn: the environment variable QUEVRA_TEST_VALUE contains a "
                         "NUL byte"s;
                }},
        NulCase{"environment_name", [](process::Command& c) { c.env("A\0B"s, "v"); },
                [](const std::string&) {
                  return "error: spawn: the environment variable A\\0B contains a NUL byte"s;
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunToCompletion, RunsInTheWorkingFolderWithTheEnvironmentOnTop) {
  test_support::TempDir dir;
  test_support::ScopedEnv inherited("QUEVRA_TEST_INHERITED", "from-app");
  test_support::ScopedEnv replaced("QUEVRA_TEST_REPLACED", "old");
  test_support::ScopedEnv removed("QUEVRA_TEST_REMOVED", "secret");
  process::Command command("/bin/sh",
                           {"-c",
                            "pwd; echo \"$QUEVRA_TEST_INHERITED\"; echo "
                            "\"$QUEVRA_TEST_REPLACED\"; echo \"${QUEVRA_TEST_REMOVED-unset}\"; "
                            "echo \"$QUEVRA_TEST_ADDED\""});
  command.current_dir(dir.path())
      .env("QUEVRA_TEST_REPLACED", "new")
      .env("QUEVRA_TEST_ADDED", "one two");
  command.removed_environment.push_back("QUEVRA_TEST_REMOVED");
  // The inherited variable passes through, env overrides the replaced one and adds the new one,
  // and removed_environment drops the last, so the script prints unset.
  const auto result =
      process::run_to_completion(command, 5s, kPolicy, std::make_shared<process::LiveGroups>());
  ASSERT_TRUE(result) << result.error().text();
  // The expected folder is compared in its canonical form.
  EXPECT_EQ(*result,
            std::filesystem::canonical(dir.path()).string() + "\nfrom-app\nnew\nunset\none two");
}

// If the runner read one stream to its end before the other, the child would block on the full
// pipe it was not reading and the run would hit its 30 second limit.
TEST(RunToCompletion, DrainsMegabytesOnBothOutputsWhateverTheOrder) {
  // Each output gets far more than a pipe holds, the standard error first.
  const std::string writes =
      "head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 5000000 /dev/zero | tr '\\0' o; "
      "head -c 3000000 /dev/zero | tr '\\0' e >&2;";
  const auto success = run_shell(writes + " exit 0");
  ASSERT_TRUE(success) << success.error().text();
  EXPECT_EQ(*success, std::string(5000000, 'o'));
  const auto failure = run_shell(writes + " exit 1");
  ASSERT_FALSE(failure);
  // On failure only standard error is kept: the two 3000000-byte writes give 6000000 e characters.
  EXPECT_EQ(failure.error().text(), "failure: " + std::string(6000000, 'e'));
}

bool process_exists(const std::string& pid) {
  struct stat info;
  return ::stat(("/proc/" + pid).c_str(), &info) == 0;
}

TEST(RunToCompletion, KillsAndReapsAtTheDeadline) {
  test_support::TempDir dir;
  const auto pid_file = dir / "pid";
  const auto result =
      run_shell("echo $$ > '" + pid_file.string() + "'; echo partial; exec sleep 60", 1500ms);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "time-out: 1s");
  const std::string pid =
      test_support::read_file(pid_file).substr(0, test_support::read_file(pid_file).find('\n'));
  ASSERT_FALSE(pid.empty());
  // Reaped, not a zombie: the process is gone from /proc.
  EXPECT_FALSE(process_exists(pid));
}

// Alive and not a zombie waiting for a reaper.
bool process_runs(const std::string& pid) {
  // The state letter follows the last ") "; an empty or unreadable file counts as not running.
  const std::string stat = test_support::read_file("/proc/" + pid + "/stat");
  const auto state = stat.rfind(") ");
  return state != std::string::npos && stat[state + 2] != 'Z';
}

TEST(RunToCompletion, AtTheDeadlineWhatTheChildStartedIsKilledWithIt) {
  test_support::TempDir dir;
  const auto pid_file = dir / "helper";
  // The background sleep sends its output to /dev/null, so it holds none of the run's pipes; it
  // can only end through its group being killed.
  const auto result = run_shell(
      "sleep 60 >/dev/null 2>&1 & echo $! > '" + pid_file.string() + "'; exec sleep 60", 1s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "time-out: 1s");
  std::string helper = test_support::read_file(pid_file);
  helper = helper.substr(0, helper.find('\n'));
  ASSERT_FALSE(helper.empty());
  // Waits up to 100 times 20 ms, 2 seconds, for the helper to die after the deadline.
  for (int i = 0; i < 100 && process_runs(helper); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(process_runs(helper)) << "the helper " << helper << " outlived the time-out";
}

// Each owner of a list ends its own runs: ending one list neither kills the runs of another nor
// keeps it from starting more.
TEST(RunToCompletion, ARunIsEndedByTheListItJoinedAndByNoOther) {
  test_support::TempDir dir;
  const auto pid_file = dir / "pid";
  const auto mine = std::make_shared<process::LiveGroups>();
  const auto other = std::make_shared<process::LiveGroups>();
  std::optional<error::Result<std::string>> result;
  // The run blocks until its list ends it, so it runs on a thread of its own.
  std::thread run([&] {
    result = process::run_to_completion(
        process::Command("/bin/sh", {"-c", "echo $$ > '" + pid_file.string() + "'; exec sleep 60"}),
        30s, kPolicy, mine);
  });
  std::string pid;
  for (int i = 0; i < 500 && pid.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    const std::string text = test_support::read_file(pid_file);
    if (text.find('\n') != std::string::npos) pid = text.substr(0, text.find('\n'));
  }
  // If the pid never appeared, the run is ended first so the join does not wait out its 30 second
  // limit.
  if (pid.empty()) {
    mine->end_all(SIGKILL);
    run.join();
    FAIL() << "the child never wrote its pid";
  }

  // Ending the other list must leave this run alone; the 200 ms pause gives a wrong kill time to
  // show.
  other->end_all(SIGKILL);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(process_runs(pid)) << "ended through a list it never joined";
  EXPECT_EQ(outcome(process::run_to_completion(process::Command("/bin/sh", {"-c", "echo more"}), 5s,
                                               kPolicy, mine)),
            "ok: more");
  EXPECT_EQ(outcome(process::run_to_completion(process::Command("/bin/sh", {"-c", "echo more"}), 5s,
                                               kPolicy, other)),
            "error: spawn: not starting /bin/sh: the app is ending");

  mine->end_all(SIGKILL);
  run.join();
  ASSERT_TRUE(result);
  // A run ended through its list is reported by the failure builder with empty standard error, not
  // as a time-out.
  EXPECT_EQ(outcome(*result), "error: failure: ");
  EXPECT_FALSE(process_exists(pid));
}

TEST(RunToCompletion, ChildThatEndedKeepsItsResultWhenADescendantHoldsItsPipes) {
  // The shell ends at once; the sleeping descendant keeps both pipes open past the deadline.
  const auto result = run_shell("sleep 5 & echo ended", 1s);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(*result, "ended");
}

// The count includes "." and ".." and the descriptor opendir holds; these are the same on every
// call and cancel out in the comparison.
int open_descriptor_count() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  return count;
}

// Covers success, a failing exit, a time-out and a spawn failure, each of which must close every
// descriptor it opened.
TEST(RunToCompletion, LeavesNoDescriptorOpenInTheApp) {
  const int before = open_descriptor_count();
  ASSERT_TRUE(run_shell("echo x"));
  ASSERT_FALSE(run_shell("exit 2"));
  ASSERT_FALSE(run_shell("sleep 10", 200ms));
  ASSERT_FALSE(process::run_to_completion(process::Command("/no/such/program"), 1s, kPolicy,
                                          std::make_shared<process::LiveGroups>()));
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST(RunToCompletion, RunsSideBySideOnSeveralThreads) {
  std::vector<std::string> answers(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // Each thread writes only its own slot, so the threads share no written data.
    threads.emplace_back([&answers, i] {
      const auto result = run_shell(fmt::format("sleep 0.2; echo run-{}", i));
      answers[i] = outcome(result);
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < answers.size(); ++i)
    EXPECT_EQ(answers[i], fmt::format("ok: run-{}", i));
}

// A relative search-path entry names a folder of the working folder, a vault, which can carry an
// executable of any name: neither the child nor what it starts looks there.
TEST(RunToCompletion, NeverLooksUpAProgramThroughARelativeSearchPathEntry) {
  test_support::TempDir vault;
  const std::string planted = "echo planted\n";
  test_support::write_script(vault.path() / "sh", planted);
  test_support::write_script(vault.path() / "tools" / "sh", planted);
  // The empty entry, "." and "tools" are all relative to the working folder, the vault, which
  // holds a planted sh in itself and in tools.
  test_support::ScopedEnv path("PATH", ":.:tools:/usr/bin:/bin");
  auto command = process::Command("sh", {"-c", "printf '%s ' \"$PATH\"; sh -c 'echo nested'"});
  command.current_dir(vault.path());
  // The child's PATH shows only the absolute entries, and both the direct and the nested sh are
  // the real one; a null list is also accepted.
  EXPECT_EQ(outcome(process::run_to_completion(command, 30s, kPolicy, nullptr)),
            "ok: /usr/bin:/bin nested");
}

}  // namespace
