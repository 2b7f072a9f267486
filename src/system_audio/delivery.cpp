#include "system_audio/delivery.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/core.h>

#include "system_audio/watchdog.hpp"

namespace system_audio::imp {

bool ChunkRing::push(std::vector<std::uint8_t>& chunk) noexcept {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  if (tail - head_.load(std::memory_order_acquire) == kCapacity) return false;
  // The slot was emptied by `pop`, so this move frees nothing on the audio thread.
  slots_[tail % kCapacity] = std::move(chunk);
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

bool ChunkRing::pop(std::vector<std::uint8_t>& chunk) noexcept {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return false;
  chunk = std::move(slots_[head % kCapacity]);
  slots_[head % kCapacity] = std::vector<std::uint8_t>();
  head_.store(head + 1, std::memory_order_release);
  return true;
}

namespace {

int make_wake_fd() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  return fd;
}

void report_undelivered(const char* reason) {
  std::fputs(fmt::format("failed to deliver system audio chunk: {}\n", reason).c_str(), stderr);
}

}  // namespace

ChunkDelivery::ChunkDelivery(Send send) : send_(std::move(send)), wake_fd_(make_wake_fd()) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    ::close(wake_fd_);
    throw;
  }
}

ChunkDelivery::~ChunkDelivery() {
  stopping_.store(true, std::memory_order_release);
  wake();
  thread_.join();
  ::close(wake_fd_);
}

void ChunkDelivery::deliver(std::vector<std::uint8_t>&& chunk) noexcept {
  if (!ring_.push(chunk)) {
    // Only a delivery thread stalled for seconds fills the ring; the chunk is lost and freed
    // here, which is the one allocation-related work this path does.
    dropped_.fetch_add(1, std::memory_order_relaxed);
  }
  wake();
}

void ChunkDelivery::warn_silence() noexcept {
  silence_warning_.store(true, std::memory_order_release);
  wake();
}

void ChunkDelivery::wake() noexcept {
  const std::uint64_t one = 1;
  // A non-blocking eventfd: the write never waits; a saturated counter already means "awake".
  [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
}

void ChunkDelivery::run() {
  while (true) {
    pollfd fd{wake_fd_, POLLIN, 0};
    ::poll(&fd, 1, -1);
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(wake_fd_, &count, sizeof count);
    drain();
    if (stopping_.load(std::memory_order_acquire)) {
      drain();
      return;
    }
  }
}

void ChunkDelivery::drain() {
  if (silence_warning_.exchange(false, std::memory_order_acq_rel)) {
    std::fputs(fmt::format("{}\n", silence_warning_line()).c_str(), stderr);
  }
  for (std::uint32_t n = dropped_.exchange(0, std::memory_order_relaxed); n > 0; --n) {
    report_undelivered("the delivery queue is full");
  }
  std::vector<std::uint8_t> chunk;
  while (ring_.pop(chunk)) {
    if (!send_(chunk)) report_undelivered("the page that owns the channel is gone");
  }
}

}  // namespace system_audio::imp
