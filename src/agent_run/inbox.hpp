#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "acp/result.hpp"
#include "agent_run/agent_runs.hpp"

namespace agent_run {

// What a session's conversation waits for: a control message (nothing: the channel ended), the
// end of the set-up, the answer of the running turn, the end of the stop's grace, or the end of the
// agent's side.
struct ControlArrived {
  std::optional<RunControl> control;
};
struct SetupFinished {
  acp::Result<std::string> session_id;
};
struct TurnAnswered {
  acp::Result<boost::json::value> answer;
};
struct StopTimedOut {};
struct TransportClosed {
  acp::Error error;
};
using SessionInput =
    std::variant<ControlArrived, SetupFinished, TurnAnswered, StopTimedOut, TransportClosed>;

// The one queue the conversation waits on, so that waiting for "whichever comes first" never
// loses the other: everything lands here in order. Used only on the session's strand; a delivery
// to a waiting conversation resumes it in place, before whatever comes next is looked at.
class Inbox {
 public:
  explicit Inbox(boost::asio::any_io_executor strand) : strand_(std::move(strand)) {}

  void deliver(SessionInput input) {
    if (closed_) return;
    if (!waiter_) {
      queued_.push_back(std::move(input));
      return;
    }
    auto waiter = std::exchange(waiter_, nullptr);
    waiter(std::move(input));
  }

  // Later deliveries are dropped.
  void close() {
    closed_ = true;
    queued_.clear();
  }

  boost::asio::awaitable<SessionInput> next() {
    if (!queued_.empty()) {
      auto input = std::move(queued_.front());
      queued_.pop_front();
      co_return input;
    }
    co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                   void(SessionInput)>(
        [this](auto handler) {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          waiter_ = [strand = strand_, shared](SessionInput input) {
            boost::asio::dispatch(strand, [shared, input = std::move(input)]() mutable {
              std::move (*shared)(std::move(input));
            });
          };
        },
        boost::asio::use_awaitable);
  }

 private:
  boost::asio::any_io_executor strand_;
  std::deque<SessionInput> queued_;
  std::function<void(SessionInput)> waiter_;
  bool closed_ = false;
};

}  // namespace agent_run
