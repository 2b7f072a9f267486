#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "process/live_groups.hpp"
#include "vault/root.hpp"

namespace error {
// Shows errors by their display text in test failures.
inline void PrintTo(const Error& error, std::ostream* out) {
  *out << '"' << error.display() << '"';
}
}  // namespace error

namespace vault_test {

// Runs a shell command line for setting up fixtures; throws when it fails.
inline void sh(const std::string& command) {
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("fixture command failed: " + command);
}

// The standard output of a shell command line, trailing line feeds removed.
inline std::string sh_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed: " + command);
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (::pclose(pipe) != 0) throw std::runtime_error("fixture command failed: " + command);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

inline std::string quote(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (const char c : path.string()) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A fresh temporary home per test: HOME, XDG_DATA_HOME and GIT_CONFIG_GLOBAL point into it, git
// has an identity and "main" as its first branch, and the system configuration is ignored.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quevra-vault-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home_ = pattern;
    const auto data_home = home_ / "data";
    std::filesystem::create_directories(data_home);
    git_config_ = home_ / "gitconfig";
    write_file(git_config_,
               "[user]\n\tname = Test Author\n\temail = author@example.com\n"
               "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n");
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    ::setenv("GIT_CONFIG_GLOBAL", git_config_.c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    app_data_ = data_home / "com.quevra.desktop";
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  vault::AppDataDir data() const { return vault::AppDataDir(app_data_); }
  // The test's own list of the groups of the `git` runs, as the app keeps one for its runs.
  const std::shared_ptr<process::LiveGroups>& groups() const { return groups_; }
  std::filesystem::path root() const { return app_data_ / "vaults"; }
  const std::filesystem::path& home() const { return home_; }

  // A new vault (a `git init` working tree) under the vault root.
  std::filesystem::path make_vault(const std::string& name) const {
    const auto folder = root() / name;
    std::filesystem::create_directories(folder);
    sh("git -C " + quote(folder) + " init -q");
    return folder;
  }

  // Stages and commits everything in the folder.
  static void commit_all(const std::filesystem::path& folder, const std::string& message) {
    sh("git -C " + quote(folder) + " add -A && git -C " + quote(folder) + " commit -q -m " +
       quote(message));
  }

  // A bare repository under the test home with one commit of `files` (path, content) on main.
  std::filesystem::path make_remote(const std::string& name,
                                    const std::vector<std::pair<std::string, std::string>>& files) {
    const auto bare = home_ / "remotes" / (name + ".git");
    std::filesystem::create_directories(bare);
    sh("git init -q --bare " + quote(bare));
    const auto seed = home_ / "seed" / name;
    sh("git clone -q " + quote(bare) + " " + quote(seed) + " 2>/dev/null");
    for (const auto& [path, content] : files) write_file(seed / path, content);
    commit_all(seed, "seed");
    sh("git -C " + quote(seed) + " push -q origin HEAD:main");
    return bare;
  }

  // A working copy of a remote outside the vault root, to change the remote from elsewhere.
  std::filesystem::path clone_elsewhere(const std::filesystem::path& bare,
                                        const std::string& name) {
    const auto folder = home_ / "elsewhere" / name;
    sh("git clone -q " + quote(bare) + " " + quote(folder));
    return folder;
  }

  // Adds a line to git's global configuration of this test.
  void git_config(const std::string& key, const std::string& value) const {
    sh("git config --global " + quote(key) + " " + quote(value));
  }

 private:
  std::filesystem::path home_;
  std::filesystem::path git_config_;
  std::shared_ptr<process::LiveGroups> groups_ = std::make_shared<process::LiveGroups>();
  std::filesystem::path app_data_;
};

// Opens and closes every FIFO for reading and for writing once `deadline` has passed, until `done`:
// a run that waits on one, to read or to write, then sees its other end go, so that a run that
// blocks fails the test instead of hanging it.
class FifoRelease {
 public:
  FifoRelease(std::vector<std::filesystem::path> fifos, std::chrono::seconds deadline)
      : thread_([this, fifos = std::move(fifos), deadline] {
          std::unique_lock lock(mutex_);
          if (wake_.wait_for(lock, deadline, [this] { return done_; })) return;
          while (!done_) {
            for (const auto& fifo : fifos) {
              for (const int mode : {O_RDONLY, O_WRONLY}) {
                const int fd = ::open(fifo.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
              }
            }
            wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; });
          }
        }) {}
  ~FifoRelease() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace vault_test
