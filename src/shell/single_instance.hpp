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
// the channel on which a further launch hands its arguments over before it ends. The primary also
// listens at an abstract socket name of its user and data folder, which no removal of files can
// take away: a launch that takes the lock of a data folder that was deleted and made anew finds
// the running primary there. All descriptors are close-on-exec, so a program that replaces itself
// in place gives up the lock and the names, and the new program claims them again.
class SingleInstance {
 public:
  using OnLaunch = std::function<void(std::vector<std::string> args)>;

  // Either makes this process the primary instance and answers it (bound, not yet serving), or
  // hands `args` to the running one and answers null once that one has taken them. An error
  // says whether the arguments were delivered: they never are when the hand-over fails.
  static error::Result<std::unique_ptr<SingleInstance>> claim(const std::filesystem::path& data_dir,
                                                              const std::vector<std::string>& args);

  struct Key {
   private:
    Key() = default;
    friend class SingleInstance;
  };
  SingleInstance(Key, process::UniqueFd lock, std::vector<process::UniqueFd> listeners);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts taking further launches: `on_launch` runs on a listener thread for each, once the
  // launch has been told that its arguments are taken. Launches made since `claim` wait in the
  // sockets' queues until then; launches are received side by side, each within a deadline.
  void serve(OnLaunch on_launch);

 private:
  void listen_loop();

  process::UniqueFd lock_;
  std::vector<process::UniqueFd> listeners_;
  OnLaunch on_launch_;
  std::thread listener_;
};

// Where the instance socket and the lock file of a data folder live (the same folder).
std::filesystem::path instance_socket_path(const std::filesystem::path& data_dir);
std::filesystem::path instance_lock_path(const std::filesystem::path& data_dir);

}  // namespace shell
