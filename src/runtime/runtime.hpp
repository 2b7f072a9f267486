#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "error/error.hpp"

namespace runtime {

// A pool of threads for blocking work that never starves: a job starts at once even while long
// jobs run, because a new thread is started whenever none is idle (up to `max_threads`); threads
// that stay idle for a while end.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 512);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(std::function<void()> job);

 private:
  void worker();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t max_threads_;
  bool stopping_ = false;
};

// The multi-threaded asynchronous runtime: one io_context run by a few worker threads, and the
// blocking pool beside it.
class Runtime {
 public:
  explicit Runtime(std::size_t worker_threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  boost::asio::io_context& io_context() { return io_; }
  BlockingPool& pool() { return pool_; }

  // Runs `job` on the blocking pool and resumes the caller on the runtime with its result. A job
  // that throws becomes Error::Failed with the exception's description.
  template <class Job>
  boost::asio::awaitable<std::invoke_result_t<Job>> blocking(Job job);

  // Starts `task` as a detached task of the runtime; an exception escaping it is logged.
  void spawn(std::function<boost::asio::awaitable<void>()> task);

 private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>
      work_guard_;
  std::vector<std::thread> workers_;
  BlockingPool pool_;
};

// The description given to a blocking job that ended by throwing.
std::string describe_job_failure(std::exception_ptr failure);

template <class Job>
boost::asio::awaitable<std::invoke_result_t<Job>> Runtime::blocking(Job job) {
  using Out = std::invoke_result_t<Job>;
  auto executor = co_await boost::asio::this_coro::executor;
  auto out = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                  void(std::optional<Out>)>(
      [this, executor, job = std::move(job)](auto handler) mutable {
        // The pool keeps jobs in std::function, which needs a copyable job.
        auto shared_handler = std::make_shared<decltype(handler)>(std::move(handler));
        auto shared_job = std::make_shared<Job>(std::move(job));
        pool_.submit([executor, shared_job, shared_handler] {
          std::optional<Out> result;
          try {
            result.emplace((*shared_job)());
          } catch (...) {
            result.emplace(error::Error::failed(describe_job_failure(std::current_exception())));
          }
          boost::asio::post(executor, [shared_handler, result = std::move(result)]() mutable {
            std::move (*shared_handler)(std::move(result));
          });
        });
      },
      boost::asio::use_awaitable);
  co_return std::move(*out);
}

}  // namespace runtime
