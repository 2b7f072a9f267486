// What the child-process runner costs on top of starting and reaping the same program directly:
// the direct figure is a bare posix_spawn and waitpid with the output on /dev/null; the runner
// adds the pipes, the pidfd, the drained outputs and the decoding. Then the runner with 300
// children at once, each on a thread of its own and all on one list of groups as the app keeps
// them, against posix_spawn with the same two pipes drained, one thread each: goal <= 1.1.
//
//   build/release/bench/process/runner_overhead_bench [--rounds=N] [google benchmark flags]
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "process/run.hpp"
#include "vault/figures.hpp"

extern char** environ;

namespace {

const process::ErrorPolicy kPolicy{
    .spawn_failure = [](const error::Error& e) { return e; },
    .time_out = [](std::chrono::nanoseconds) { return error::Error::failed("time-out"); },
    .failure = [](std::string e) { return error::Error::failed(std::move(e)); },
};

void spawn_directly(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

void BM_Direct(benchmark::State& state, std::vector<std::string> words) {
  for (auto _ : state) spawn_directly(words);
}

void BM_Runner(benchmark::State& state, std::vector<std::string> words) {
  process::Command command(words[0], std::vector<std::string>(words.begin() + 1, words.end()));
  // One list for every run, as the app keeps.
  const auto groups = std::make_shared<process::LiveGroups>();
  for (auto _ : state) {
    auto result = process::run_to_completion(command, std::chrono::seconds(30), kPolicy, groups);
    benchmark::DoNotOptimize(result);
  }
}

BENCHMARK_CAPTURE(BM_Direct, true, std::vector<std::string>{"true"})->UseRealTime();
BENCHMARK_CAPTURE(BM_Runner, true, std::vector<std::string>{"true"})->UseRealTime();
BENCHMARK_CAPTURE(BM_Direct, git_version, std::vector<std::string>{"git", "--version"})
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Runner, git_version, std::vector<std::string>{"git", "--version"})
    ->UseRealTime();

constexpr int kAtOnce = 300;
constexpr double kAtOnceGoal = 1.1;

// Reads both pipes to their end, as the runner does.
void drain(int out, int err) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  char buffer[4096];
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) < 0) continue;
    for (auto& watched : fds) {
      if (watched.fd < 0 || watched.revents == 0) continue;
      if (::read(watched.fd, buffer, sizeof buffer) <= 0) {
        ::close(watched.fd);
        watched.fd = -1;
        --open;
      }
    }
  }
}

// posix_spawn with standard input on /dev/null and both outputs on pipes that are drained, then
// waitpid.
void spawn_with_pipes(char* const* argv) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  drain(out[0], err[0]);
  if (rc != 0) throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));
  int status;
  ::waitpid(pid, &status, 0);
}

double report_at_once(int rounds) {
  char program[] = "true";
  char* argv[] = {program, nullptr};
  const process::Command command(program);
  const auto groups = std::make_shared<process::LiveGroups>();
  std::vector<double> ours, anchor;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(bench::all_at_once(kAtOnce, [&] {
      if (!process::run_to_completion(command, std::chrono::seconds(30), kPolicy, groups))
        throw std::runtime_error("the runner failed");
    }));
    anchor.push_back(bench::all_at_once(kAtOnce, [&] { spawn_with_pipes(argv); }));
  }
  return bench::report_against("the runner, 300 children of `true` at once",
                               "posix_spawn + two drained pipes, one thread each", ours, anchor,
                               kAtOnceGoal);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  std::vector<char*> passed;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0)
      rounds = std::atoi(argv[i] + 9);
    else
      passed.push_back(argv[i]);
  }
  int count = static_cast<int>(passed.size());
  benchmark::Initialize(&count, passed.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double ratio = report_at_once(rounds);
  std::printf("process: the runner with 300 children at once %.3fx posix_spawn (goal <= %.2f %s)\n",
              ratio, kAtOnceGoal, ratio <= kAtOnceGoal ? "met" : "NOT met");
  return 0;
}
