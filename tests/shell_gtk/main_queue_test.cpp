/*
 * Tests MainQueue, which runs closures posted from any thread on the thread that runs the GLib
 * main loop. Each poster's closures keep the order in which it posted them. A closure posted while
 * the queue is being drained runs after the current batch, not inside it.
 */
#include <glib.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/gtk/main_queue.hpp"

namespace shell::gtk {
namespace {

TEST(MainQueue, RunsWorkFromEveryThreadOnTheLoopInTheOrderPosted) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  MainQueue queue;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<std::vector<int>> seen(kThreads);
  int done = 0;
  // The posters run on their own threads, while the loop runs on this test thread; every closure
  // is expected to see this id.
  const auto loop_thread = std::this_thread::get_id();
  bool all_on_loop = true;

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        queue.post([&, t, i] {
          all_on_loop = all_on_loop && std::this_thread::get_id() == loop_thread;
          seen[t].push_back(i);
          // Each closure runs on the loop thread, so the counter needs no lock. The closure that
          // brings it to 4 × 5000 = 20000 stops the loop.
          if (++done == kThreads * kPerThread) g_main_loop_quit(loop);
        });
      }
    });
  }
  g_main_loop_run(loop);
  // The loop has quit, but the poster threads must still be joined before their std::thread
  // objects are destroyed.
  for (auto& poster : posters) poster.join();
  g_main_loop_unref(loop);

  EXPECT_TRUE(all_on_loop);
  for (const auto& list : seen) {
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kPerThread));
    // Only the order within one thread is checked; how the four threads interleave is left open.
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(list[i], i);
  }
}

TEST(MainQueue, WorkPostedWhileDrainingRunsAfterTheCurrentBatch) {
  MainQueue queue;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<int> order;
  queue.post([&] {
    order.push_back(1);
    // This closure is queued while the first batch runs. Closure 2 was already waiting, so the
    // order must be 1, 2, 3 rather than 1, 3, 2.
    queue.post([&] {
      order.push_back(3);
      g_main_loop_quit(loop);
    });
  });
  queue.post([&] { order.push_back(2); });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace shell::gtk
