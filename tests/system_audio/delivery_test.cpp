/*
 * Tests ChunkDelivery, which takes chunks from the caller and sends them through the given
 * callback. The tests check four things: every chunk arrives in order, each failed send and each
 * chunk dropped by a full queue writes one stderr line, the silence warning is written once, and a
 * blocked callback does not block deliver. Each delivery lives in its own block, so its destructor
 * has run before results are read. The checks rely on every queued chunk having been sent or
 * reported by then.
 */
#include "system_audio/delivery.hpp"
#include "system_audio/io.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using system_audio::imp::ChunkDelivery;
using system_audio::imp::ChunkRing;

// Two bytes, n and its complement, so chunk 5 is {5, 250}, and a reordered or corrupted chunk
// shows.
std::vector<std::uint8_t> chunk_of(std::uint8_t n) {
  return {n, static_cast<std::uint8_t>(~n)};
}

std::size_t count_lines(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

TEST(ChunkDelivery, SendsEveryChunkInOrderFromItsOwnThread) {
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> received;
  {
    ChunkDelivery delivery([&](std::span<const std::uint8_t> bytes) {
      std::lock_guard lock(mutex);
      received.emplace_back(bytes.begin(), bytes.end());
      return true;
    });
    for (int n = 0; n < 200; ++n) delivery.deliver(chunk_of(static_cast<std::uint8_t>(n)));
  }
  ASSERT_EQ(received.size(), 200u);
  for (int n = 0; n < 200; ++n) EXPECT_EQ(received[n], chunk_of(static_cast<std::uint8_t>(n)));
}

TEST(ChunkDelivery, WritesOneLinePerLostChunkAndTheSilenceWarningOnce) {
  testing::internal::CaptureStderr();
  {
    // The callback returns false, so every send fails and each of the three chunks yields one
    // error line.
    ChunkDelivery delivery([](std::span<const std::uint8_t>) { return false; });
    for (int n = 0; n < 3; ++n) delivery.deliver(chunk_of(1));
    delivery.warn_silence();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_lines(err,
                        "failed to deliver system audio chunk: the page that owns the "
                        "channel is gone\n"),
            3u);
  EXPECT_EQ(count_lines(err,
                        "system audio tap delivered only silence for 5s; the app is likely "
                        "missing the system audio recording permission\n"),
            1u);
}

TEST(ChunkDelivery, AStalledReceiverNeverBlocksTheAudioThread) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::size_t sent = 0;
  testing::internal::CaptureStderr();
  {
    ChunkDelivery delivery([&](std::span<const std::uint8_t>) {
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
      ++sent;
      return true;
    });
    // One chunk is taken by the stalled send, the ring holds its capacity, two are lost.
    const std::size_t total = ChunkRing::kCapacity + 3;
    // deliver has to return while the callback is still blocked; if it waited, this loop would
    // never reach the release below.
    for (std::size_t n = 0; n < total; ++n) delivery.deliver(chunk_of(7));
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    released.notify_all();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::size_t lost =
      count_lines(err, "failed to deliver system audio chunk: the delivery queue is full\n");
  // The stalled send takes at most one chunk and the ring holds kCapacity, so at least two of
  // kCapacity + 3 are lost; timing may lose more.
  EXPECT_GE(lost, 2u);
  // Every chunk is either sent after the release or reported lost, never both and never neither.
  EXPECT_EQ(sent + lost, ChunkRing::kCapacity + 3);
}

TEST(ChunkDelivery, SilenceFromTheCallbackIsExactlyOneLine) {
  testing::internal::CaptureStderr();
  {
    std::atomic<int> delivered{0};
    ChunkDelivery delivery([&](std::span<const std::uint8_t>) {
      ++delivered;
      return true;
    });
    system_audio::imp::IoState io(48000, delivery);
    const std::vector<float> silence(480 * 2, 0.0001f);
    const system_audio::imp::InputBuffer buffer{silence.data(), silence.size() * sizeof(float), 2};
    // Twelve seconds of 10 ms callbacks, paced by the delivery as a real device would be, so a
    // slow delivery thread on a loaded machine never fills the queue.
    for (int k = 0; k < 1200; ++k) {
      system_audio::imp::io_proc(&io, std::span<const system_audio::imp::InputBuffer>(&buffer, 1));
      for (int wait = 0; wait < 5000 && delivered.load() < k + 1; ++wait) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
  }
  // Twelve seconds pass the five-second mark, yet the whole stderr is that one line: no second
  // warning and no lost chunk.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "system audio tap delivered only silence for 5s; the app is likely missing the system "
            "audio recording permission\n");
}

}  // namespace
