// What the child-process runner costs on top of starting and reaping the same program directly:
// the direct figure is a bare posix_spawn and waitpid with the output on /dev/null; the runner
// adds the pipes, the pidfd, the drained outputs and the decoding.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "process/run.hpp"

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

}  // namespace
