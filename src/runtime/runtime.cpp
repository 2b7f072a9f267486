#include "runtime/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <typeinfo>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace runtime {

namespace {

// How long an idle pool thread waits for work before it ends.
constexpr auto kIdleLinger = std::chrono::seconds(10);

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  // Threads are detached; wait until each has left the pool's members.
  wake_.wait(lock, [this] { return threads_ == 0; });
}

void BlockingPool::submit(std::function<void()> job) {
  bool start_thread = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Start a thread whenever the idle ones cannot take every waiting job, so no job waits
    // behind a long one.
    if (idle_ < jobs_.size() && threads_ < max_threads_) {
      ++threads_;
      start_thread = true;
    }
  }
  // Waking or starting outside the lock spares the woken thread a wait for it.
  if (start_thread) {
    std::thread([this] { worker(); }).detach();
  } else {
    wake_.notify_one();
  }
}

void BlockingPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woke =
          wake_.wait_for(lock, kIdleLinger, [this] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!woke) break;
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  --threads_;
  wake_.notify_all();
}

Runtime::Runtime(std::size_t worker_threads) : work_guard_(io_.get_executor()) {
  if (worker_threads == 0) {
    worker_threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
  }
  for (std::size_t i = 0; i < worker_threads; ++i) {
    workers_.emplace_back([this] { io_.run(); });
  }
}

Runtime::~Runtime() {
  work_guard_.reset();
  io_.stop();
  for (auto& worker : workers_) worker.join();
}

void Runtime::spawn(std::function<boost::asio::awaitable<void>()> task) {
  boost::asio::co_spawn(
      io_, [task = std::move(task)]() -> boost::asio::awaitable<void> { co_await task(); },
      [](std::exception_ptr failure) {
        if (failure) {
          std::fprintf(stderr, "task failed: %s\n", describe_job_failure(failure).c_str());
        }
      });
}

std::string describe_job_failure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return std::string("task panicked: ") + e.what();
  } catch (...) {
    return "task panicked";
  }
}

}  // namespace runtime
