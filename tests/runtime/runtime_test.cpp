/*
 * Exercises the runtime's thread pool, its blocking-job bridge into coroutines, and its two
 * channel types. Each test builds its own Runtime or BlockingPool. It drives a coroutine through
 * run_on, which spawns the coroutine on the runtime's executor and blocks the test thread until
 * the coroutine hands back its result. Producers on plain std::threads show that values cross from
 * ordinary threads into coroutines.
 */
#include "runtime/runtime.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>

#include "runtime/channel.hpp"

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Runs an awaitable to completion from a non-executor thread and returns its value, blocking the
// caller meanwhile.
template <class T>
T run_on(runtime::Runtime& rt, asio::awaitable<T> task) {
  // The runner captures done by reference; that stays valid because this function waits on its
  // future before returning.
  std::promise<T> done;
  // co_spawn needs a default-constructible result; the task hands its value over itself.
  auto runner = [&done, task = std::move(task)]() mutable -> asio::awaitable<void> {
    done.set_value(co_await std::move(task));
  };
  // Detached: the result travels only through the promise, never through co_spawn's completion.
  asio::co_spawn(rt.executor(), std::move(runner), asio::detached);
  return done.get_future().get();
}

// Eight jobs block on one shared future while the pool has room for 64, so a ninth job must start
// on its own thread rather than queue behind them.
TEST(BlockingPool, StartsANewJobAtOnceWhileLongJobsRun) {
  runtime::BlockingPool pool(64);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 8; ++i) pool.submit([released] { released.wait(); });
  std::promise<void> quick;
  pool.submit([&] { quick.set_value(); });
  // The quick job must not wait for the eight blocked ones.
  EXPECT_EQ(quick.get_future().wait_for(5s), std::future_status::ready);
  // Unblocks the eight waiting jobs before the pool leaves scope.
  release.set_value();
}

TEST(Runtime, BlockingReturnsTheJobsResult) {
  runtime::Runtime rt(2);
  const auto result = run_on(rt, [&]() -> asio::awaitable<error::Result<int>> {
    co_return co_await rt.blocking([] { return error::Result<int>(41 + 1); });
  }());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 42);
}

// An exception thrown inside a blocking job becomes an error of kind Failed whose display text is
// "task panicked: " followed by the exception's message.
TEST(Runtime, AJobThatThrowsBecomesAFailure) {
  runtime::Runtime rt(2);
  const auto result = run_on(rt, [&]() -> asio::awaitable<error::Result<int>> {
    co_return co_await rt.blocking(
        []() -> error::Result<int> { throw std::runtime_error("boom"); });
  }());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), error::Error::Kind::Failed);
  EXPECT_EQ(result.error().display(), "task panicked: boom");
}

// A producer sends 0 to 999 from a plain thread and then closes. receive yields values in send
// order and an empty optional once the channel is closed and drained, which ends the loop. A send
// after close returns false.
TEST(UnboundedChannel, DeliversInOrderFromAnotherThreadAndEndsWhenClosed) {
  runtime::Runtime rt(2);
  runtime::UnboundedChannel<int> channel;
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) channel.send(i);
    channel.close();
  });
  const auto received = run_on(rt, [&]() -> asio::awaitable<std::vector<int>> {
    std::vector<int> out;
    while (auto value = co_await channel.receive()) out.push_back(*value);
    co_return out;
  }());
  producer.join();
  ASSERT_EQ(received.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(received[i], i);
  EXPECT_FALSE(channel.send(1));
}

// The sender is destroyed at the end of this block, before receive is awaited, so receive
// completes with no value instead of waiting forever.
TEST(Oneshot, ADroppedSenderYieldsNothing) {
  runtime::Runtime rt(2);
  auto pair = runtime::Oneshot<int>::make();
  auto& receiver = pair.second;
  { auto gone = std::move(pair.first); }
  const auto value = run_on(rt, [&]() -> asio::awaitable<std::optional<int>> {
    co_return co_await receiver.receive();
  }());
  EXPECT_FALSE(value.has_value());
}

TEST(Oneshot, CarriesOneValue) {
  runtime::Runtime rt(2);
  auto pair = runtime::Oneshot<int>::make();
  auto& receiver = pair.second;
  // The thread is joined, so the value is already sent before the receiver awaits it.
  std::thread([s = std::move(pair.first)]() mutable { s.send(7); }).join();
  const auto value = run_on(rt, [&]() -> asio::awaitable<std::optional<int>> {
    co_return co_await receiver.receive();
  }());
  EXPECT_EQ(value, 7);
}

}  // namespace
