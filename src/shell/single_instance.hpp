#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "error/error.hpp"
#include "process/unique_fd.hpp"

namespace shell {

// One running instance per application data folder. The primary is the process that holds an
// advisory lock on the instance lock file for its whole life; the Unix socket beside it is only
// the channel on which a further launch hands its arguments over before it ends. Both
// descriptors are close-on-exec, so a program that replaces itself in place gives up the lock and
// the new program claims it again.
class SingleInstance {
 public:
  using OnLaunch = std::function<void(std::vector<std::string> args)>;

  // Either makes this process the primary instance and answers it (bound, not yet serving), or
  // hands `args` to the running one and answers null once that one has taken them.
  static error::Result<std::unique_ptr<SingleInstance>> claim(const std::filesystem::path& data_dir,
                                                              const std::vector<std::string>& args);

  struct Key {
   private:
    Key() = default;
    friend class SingleInstance;
  };
  SingleInstance(Key, process::UniqueFd lock, process::UniqueFd listener);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts taking further launches: `on_launch` runs on a listener thread for each. Launches made
  // since `claim` wait in the socket's queue until then.
  void serve(OnLaunch on_launch);

 private:
  void listen_loop();

  process::UniqueFd lock_;
  process::UniqueFd listener_fd_;
  OnLaunch on_launch_;
  std::thread listener_;
};

// Where the instance socket and the lock file of a data folder live (the same folder).
std::filesystem::path instance_socket_path(const std::filesystem::path& data_dir);
std::filesystem::path instance_lock_path(const std::filesystem::path& data_dir);

}  // namespace shell
