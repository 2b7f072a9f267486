#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "system_audio/io.hpp"

namespace system_audio::imp {

// A single-producer single-consumer ring of chunks: the audio thread pushes, the delivery
// thread pops; neither locks nor waits on the other.
class ChunkRing {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // False when the ring is full; the chunk is then left with the caller.
  bool push(std::vector<std::uint8_t>& chunk) noexcept;
  // False when the ring is empty.
  bool pop(std::vector<std::uint8_t>& chunk) noexcept;

 private:
  std::array<std::vector<std::uint8_t>, kCapacity> slots_;
  std::atomic<std::size_t> head_{0};  // next slot to pop
  std::atomic<std::size_t> tail_{0};  // next slot to push
};

// The chunk sink of a running capture: takes chunks from the audio thread and sends them, in
// order, from a thread of its own, so that a slow page never stalls the audio thread. Writes one
// line on standard error per chunk that could not be delivered.
class ChunkDelivery final : public ChunkSink {
 public:
  // Sends one chunk; false when the receiver is gone.
  using Send = std::function<bool(std::span<const std::uint8_t>)>;

  explicit ChunkDelivery(Send send);
  // Delivers what is still queued, then ends the thread.
  ~ChunkDelivery() override;
  ChunkDelivery(const ChunkDelivery&) = delete;
  ChunkDelivery& operator=(const ChunkDelivery&) = delete;

  void deliver(std::vector<std::uint8_t>&& chunk) noexcept override;
  void warn_silence() noexcept override;

 private:
  void wake() noexcept;
  void run();
  void drain();

  Send send_;
  ChunkRing ring_;
  int wake_fd_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> silence_warning_{false};
  std::atomic<std::uint32_t> dropped_{0};
  std::thread thread_;
};

}  // namespace system_audio::imp
