/*
 * Gives tests a channel sink that records the raw bytes sent through channels, and how many sends
 * succeeded, so tests can check what reached the page.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "shell/invocation.hpp"

namespace test_support {

// The page's end of `onPcm` channels: collects the raw bytes sent, or refuses them once the
// page is "gone".
class ByteCollector final : public shell::Channel::Sink {
 public:
  // on_release runs when the collector is destroyed, so a test can see the moment the sink is
  // released.
  explicit ByteCollector(std::function<void()> on_release = {})
      : on_release_(std::move(on_release)) {}
  ~ByteCollector() override {
    if (on_release_) on_release_();
  }

  // JSON messages are always refused.
  bool send_json(const std::string&, const boost::json::value&) override { return false; }
  bool send_bytes(const std::string&, std::span<const std::uint8_t> bytes) override {
    // Sends and reads may come from different threads, so each of them takes the lock.
    std::lock_guard lock(mutex_);
    if (gone_) return false;
    // Each message's bytes are appended to one buffer, so message boundaries are lost; messages_
    // keeps only their count.
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    ++messages_;
    return true;
  }

  void set_gone() {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }
  std::vector<std::uint8_t> bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  std::size_t messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::function<void()> on_release_;
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> bytes_;
  std::size_t messages_ = 0;
  bool gone_ = false;
};

}  // namespace test_support
