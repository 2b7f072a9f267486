#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "error/error.hpp"

namespace shell {

// One running instance per application data folder. The first instance listens on a Unix socket
// in that folder; a further launch hands its arguments over and ends.
class SingleInstance {
 public:
  using OnLaunch = std::function<void(std::vector<std::string> args)>;

  // Either becomes the primary instance (listening; `on_launch` runs on a listener thread for
  // every further launch), or hands `args` to the running one and answers false.
  static error::Result<bool> claim(const std::filesystem::path& data_dir,
                                   const std::vector<std::string>& args, OnLaunch on_launch,
                                   std::unique_ptr<SingleInstance>& primary);

  struct Key {
   private:
    Key() = default;
    friend class SingleInstance;
  };
  SingleInstance(Key, int listen_fd, OnLaunch on_launch);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  void listen_loop();

  int listen_fd_;
  OnLaunch on_launch_;
  std::thread listener_;
};

// Where the instance socket of a data folder lives.
std::filesystem::path instance_socket_path(const std::filesystem::path& data_dir);

}  // namespace shell
