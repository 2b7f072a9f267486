#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "acp/result.hpp"
#include "jsonrpc/message.hpp"
#include "process/command.hpp"

namespace process {
class LiveGroups;
}

namespace acp {

// The JSON-RPC peer of one agent child over its standard streams: newline-delimited JSON on its
// stdin and stdout, its stderr logged line by line. Requests carry ids matched to their answers;
// the agent's requests and notifications go to the handlers by method; any other request is
// answered "method not found", any other notification is ignored, and a line that is not a
// message is answered with the JSON-RPC error it calls for without ending the connection, unless
// it is an invalid answer to a request that waits, which fails that request instead.
//
// Everything runs on the one (strand) executor given to `start`, and every method is called on
// it. Incoming messages are handled one at a time in the order they arrive: an answer resumes its
// waiter, and a handler runs, before the next line is looked at.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Answer = Result<boost::json::value>;
  // A request handler answers through `respond` now or later; an error it returns is sent back as
  // the request's error answer.
  using RequestHandler = std::function<Result<void>(const jsonrpc::Request&)>;
  using NotificationHandler = std::function<void(const jsonrpc::Notification&)>;

  struct Options {
    std::string name;  // for diagnostics
    std::map<std::string, RequestHandler> requests;
    std::map<std::string, NotificationHandler> notifications;
    // Called once when the agent's side ends on its own (its output closed or failed).
    std::function<void(const Error&)> on_transport_closed;
    // How long the child's group has after SIGTERM before it is killed.
    std::chrono::milliseconds grace = std::chrono::seconds(3);
    // Where the child's group is listed until the child is reaped (none when empty).
    std::shared_ptr<process::LiveGroups> live_groups;
  };

  // Starts the child and begins reading. Fails when the child cannot be started.
  static Result<std::shared_ptr<Connection>> start(boost::asio::any_io_executor executor,
                                                   const process::Command& command,
                                                   Options options);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends a request; `done` gets its answer, or the connection's error if it closes first.
  void send_request(const std::string& method, boost::json::value params,
                    std::function<void(Answer)> done);
  boost::asio::awaitable<Answer> request(const std::string& method, boost::json::value params);
  Result<void> notify(const std::string& method, boost::json::value params);
  Result<void> respond(const jsonrpc::Id& id, boost::json::value result);
  Result<void> respond_error(const jsonrpc::Id& id, Error error);

  // Ends the connection: waiting requests fail with `reason`, reading stops, and the child is ended
  // in the background (stdin closed, its group sent SIGTERM, then SIGKILL after the grace period,
  // and reaped). Does nothing the second time.
  void close(const Error& reason);
  bool closed() const { return closed_; }
  // The agent's side ended on its own: its output closed or failed.
  bool agent_ended() const { return agent_ended_; }
  // The child's process id while it is known (for diagnostics and tests).
  pid_t child_pid() const { return child_pid_; }

  // The last lines the child wrote on its standard error, oldest first.
  static constexpr std::size_t kStderrTailLines = 40;
  struct StderrTail {
    std::deque<std::string> lines;
    bool ended = false;  // its stderr has reached its end (or failed)
  };
  std::vector<std::string> stderr_tail() const;
  // Waits until the child's standard error has ended, at most `limit`: what a child wrote just
  // before it exited may still be on its way when its output closes.
  boost::asio::awaitable<void> wait_for_stderr_end(std::chrono::milliseconds limit);

 private:
  struct Io;

  Connection(boost::asio::any_io_executor executor, Options options);

  boost::asio::awaitable<void> read_loop(std::shared_ptr<Connection> self);
  void handle_line(std::string_view line);
  void handle_message(jsonrpc::Message message);
  // An answer that is not a valid message still ends the wait of the request it names: that
  // request fails with the reason the answer is invalid. It is not answered back, as no answer
  // is. False when it names no request that waits.
  bool fail_answered_request(const jsonrpc::Invalid& invalid);
  void write(const jsonrpc::Message& message);
  void pump_writes();
  // Something escaped the read loop: the transport counts as failed.
  void reading_failed(std::exception_ptr escaped);
  void transport_closed(Error reason);

  boost::asio::any_io_executor executor_;
  Options options_;
  std::unique_ptr<Io> io_;
  pid_t child_pid_ = -1;
  std::shared_ptr<StderrTail> stderr_tail_ = std::make_shared<StderrTail>();
  std::int64_t next_id_ = 0;
  std::map<std::int64_t, std::function<void(Answer)>> waiting_;
  bool closed_ = false;
  bool agent_ended_ = false;
};

}  // namespace acp
