// The audio callback allocates nothing after warm-up but the chunk it hands over. Every
// allocation of this test binary made on a thread that is "counting" is tallied.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system_audio/delivery.hpp"
#include "system_audio/io.hpp"

namespace {

thread_local bool counting = false;
thread_local std::size_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using system_audio::imp::ChunkDelivery;
using system_audio::imp::InputBuffer;
using system_audio::imp::IoState;

// Runs `callbacks` callbacks over `buffers` and answers the allocations they made.
std::size_t allocations_of(IoState& io, const std::vector<InputBuffer>& buffers, int callbacks) {
  allocations = 0;
  counting = true;
  for (int k = 0; k < callbacks; ++k) {
    system_audio::imp::io_proc(&io, std::span<const InputBuffer>(buffers.data(), buffers.size()));
  }
  counting = false;
  return allocations;
}

TEST(AudioCallback, AllocatesOnlyTheChunksItHandsOver) {
  std::atomic<std::size_t> delivered{0};
  ChunkDelivery delivery([&](std::span<const std::uint8_t>) {
    ++delivered;
    return true;
  });
  const std::vector<float> stereo(512 * 2, 0.25f);
  const std::vector<float> left(512, 0.25f);
  const std::vector<float> right(500, 0.25f);
  struct Case {
    const char* name;
    std::vector<InputBuffer> buffers;
  };
  const Case cases[] = {
      {"one interleaved buffer", {{stereo.data(), stereo.size() * sizeof(float), 2}}},
      {"two channel buffers",
       {{left.data(), left.size() * sizeof(float), 1},
        {right.data(), right.size() * sizeof(float), 1}}},
  };
  for (const auto& c : cases) {
    IoState io(48000, delivery);
    io.warm_up(512);
    // Every callback of 500 or more frames at 48 kHz yields a chunk; the first is written into
    // the warmed-up buffer, each later one is the one allocation of its callback.
    EXPECT_EQ(allocations_of(io, c.buffers, 100), 99u) << c.name;
    // A callback that keeps no frame allocates nothing.
    const std::vector<float> one_frame(2, 0.25f);
    const std::vector<InputBuffer> tiny{{one_frame.data(), one_frame.size() * sizeof(float), 2}};
    IoState quiet(48000, delivery);
    quiet.warm_up(512);
    EXPECT_EQ(allocations_of(quiet, tiny, 2), 0u) << c.name;
  }
  // Silence long enough to warn: the warning is handed over without allocating either.
  IoState silent(48000, delivery);
  silent.warm_up(512);
  const std::vector<float> zeros(512 * 2, 0.0f);
  EXPECT_EQ(allocations_of(silent, {{zeros.data(), zeros.size() * sizeof(float), 2}}, 500), 499u);
  EXPECT_TRUE(silent.watchdog.warned());
  // Nothing was lost on the way: 2 x 100 chunks and 500 of silence.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (delivered < 700 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(delivered, 700u);
}

}  // namespace
