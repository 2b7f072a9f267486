#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace runtime {

// An unbounded multi-producer, single-consumer channel. `send` never blocks and may be called
// from any thread; `receive` is awaited by one task at a time and yields nothing once the channel
// is closed and drained.
template <class T>
class UnboundedChannel {
 public:
  // Returns false when the channel is closed.
  bool send(T value) {
    std::function<void(std::optional<T>)> waiter;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      if (!waiter_) {
        queue_.push_back(std::move(value));
        return true;
      }
      waiter = std::exchange(waiter_, nullptr);
    }
    waiter(std::move(value));
    return true;
  }

  void close() {
    std::function<void(std::optional<T>)> waiter;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      waiter = std::exchange(waiter_, nullptr);
    }
    if (waiter) waiter(std::nullopt);
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Takes the next value without waiting, if there is one.
  std::optional<T> try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

  boost::asio::awaitable<std::optional<T>> receive() {
    auto executor = co_await boost::asio::this_coro::executor;
    co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                   void(std::optional<T>)>(
        [this, executor](auto handler) {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          auto resume = [executor, shared](std::optional<T> value) {
            boost::asio::post(executor, [shared, value = std::move(value)]() mutable {
              std::move (*shared)(std::move(value));
            });
          };
          std::unique_lock lock(mutex_);
          if (!queue_.empty()) {
            T value = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            resume(std::move(value));
          } else if (closed_) {
            lock.unlock();
            resume(std::nullopt);
          } else {
            waiter_ = std::move(resume);
          }
        },
        boost::asio::use_awaitable);
  }

 private:
  mutable std::mutex mutex_;
  std::deque<T> queue_;
  std::function<void(std::optional<T>)> waiter_;
  bool closed_ = false;
};

// A channel that carries one value. Made in pairs: the sender may be moved to another thread.
template <class T>
struct Oneshot {
  struct Shared {
    UnboundedChannel<T> channel;
  };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Sender(Sender&&) = default;
    Sender& operator=(Sender&&) = default;
    ~Sender() {
      if (shared_) shared_->channel.close();
    }
    // Returns false when the receiver is gone.
    bool send(T value) {
      if (!shared_) return false;
      const bool sent = shared_->channel.send(std::move(value));
      shared_->channel.close();
      shared_.reset();
      return sent;
    }

   private:
    std::shared_ptr<Shared> shared_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Receiver(Receiver&&) = default;
    Receiver& operator=(Receiver&&) = default;
    ~Receiver() {
      if (shared_) shared_->channel.close();
    }
    // Yields nothing when the sender was dropped without sending.
    boost::asio::awaitable<std::optional<T>> receive() { return shared_->channel.receive(); }
    // Refuses the value from now on: a waiting `receive` yields nothing and the sender's `send`
    // fails, as when the receiver is gone.
    void close() {
      if (shared_) shared_->channel.close();
    }

   private:
    std::shared_ptr<Shared> shared_;
  };

  static std::pair<Sender, Receiver> make() {
    auto shared = std::make_shared<Shared>();
    return {Sender(shared), Receiver(shared)};
  }
};

}  // namespace runtime
