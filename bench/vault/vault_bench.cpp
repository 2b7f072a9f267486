// Measures what the vault listings add on top of the `git` runs and file reads they are made of,
// and prints both figures from one run:
//   list_vaults over 50 clean vaults        vs the same 100 `git` runs made directly in sequence
//   list_doc_entries over 2,000 documents   vs `git ls-files` plus reading the files directly
// Goals: at most 1.15 and 1.2 times the direct work.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vault/listing.hpp"
#include "vault/records.hpp"
#include "vault/root.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void sh(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Runs git in `folder` with posix_spawn, reading its standard output to the end.
std::string git_direct(const fs::path& folder, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"git", "-C", folder.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error("spawn");
  std::string output;
  char buffer[65536];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return output;
}

std::string read_whole(const fs::path& path) {
  std::string content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) content.append(buffer, n);
  ::close(fd);
  return content;
}

// The fastest of `rounds` timings of each of two pieces of work, run in turns so that both see
// the same load of the machine; in milliseconds.
std::pair<double, double> fastest_ms(int rounds, const std::function<void()>& ours,
                                     const std::function<void()>& direct) {
  const auto time = [](const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  double best_ours = 1e300, best_direct = 1e300;
  for (int i = 0; i < rounds; ++i) {
    best_ours = std::min(best_ours, time(ours));
    best_direct = std::min(best_direct, time(direct));
  }
  return {best_ours, best_direct};
}

void report(const char* what, double ours, double direct, double goal) {
  const double ratio = ours / direct;
  std::printf("%-44s %9.1f ms  direct %9.1f ms  ratio %.3f  (goal <= %.2f: %s)\n", what, ours,
              direct, ratio, goal, ratio <= goal ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  char pattern[] = "/tmp/quevra-vault-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path home = pattern;
  const fs::path data = home / "data" / "com.quevra.desktop";
  const fs::path root = data / "vaults";
  fs::create_directories(root);
  std::ofstream(home / "gitconfig") << "[user]\n\tname = Bench\n\temail = bench@example.com\n"
                                       "[init]\n\tdefaultBranch = main\n";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("GIT_CONFIG_GLOBAL", (home / "gitconfig").c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  const vault::AppDataDir app_data(data);

  std::printf("setting up 50 vaults and one of 2,000 documents ...\n");
  for (int i = 0; i < 50; ++i) {
    const auto folder = root / ("vault-" + std::to_string(i));
    fs::create_directories(folder / "docs");
    std::ofstream(folder / "docs" / "readme.md") << "# Vault " << i << "\n";
    sh("cd '" + folder.string() + "' && git init -q && git add -A && git commit -qm init && " +
       "git remote add origin https://git.example.test/v" + std::to_string(i) + ".git");
  }
  const auto big = root / "vault-0";
  const std::string kilobyte(1023, 'x');
  for (int i = 0; i < 2000; ++i) {
    std::ofstream(big / "docs" / ("doc-" + std::to_string(i) + ".md")) << kilobyte << "\n";
  }
  sh("cd '" + big.string() + "' && git add -A && git commit -qm docs");

  const auto [list_ours, list_direct] = fastest_ms(
      rounds,
      [&] {
        if (vault::list_vaults_blocking(app_data)->size() != 50) throw std::runtime_error("list");
      },
      [&] {
        for (const auto& entry : fs::directory_iterator(root)) {
          git_direct(entry.path(), {"status", "--porcelain=v2", "--branch"});
          git_direct(entry.path(), {"config", "--get", "remote.origin.url"});
        }
      });

  const auto [entries_ours, entries_direct] = fastest_ms(
      rounds,
      [&] {
        if (vault::list_doc_entries_blocking(app_data, "vault-0")->size() != 2001) {
          throw std::runtime_error("entries");
        }
      },
      [&] {
        const auto names = git_direct(
            big, {"ls-files", "-z", "--cached", "--others", "--exclude-standard", "--", "docs"});
        // The texts are kept, as a listing that answers them must.
        std::vector<std::string> texts;
        std::size_t start = 0;
        while (start < names.size()) {
          const auto end = names.find('\0', start);
          texts.push_back(read_whole(big / names.substr(start, end - start)));
          start = end + 1;
        }
        if (texts.size() != 2001) throw std::runtime_error("direct entries");
      });

  report("list_vaults, 50 clean vaults (100 git runs)", list_ours, list_direct, 1.15);
  report("list_doc_entries, 2,000 documents of 1 KiB", entries_ours, entries_direct, 1.2);
  fs::remove_all(home);
  return 0;
}
