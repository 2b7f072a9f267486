#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "error/error.hpp"
#include "shell/app.hpp"
#include "shell/invocation.hpp"
#include "shell/json_text.hpp"

namespace app {

// What a command answers when it succeeds: a JSON value (null for "no value"), or JSON text that
// the command wrote itself straight from its records, for answers too large to build twice.
class Reply {
 public:
  template <class Value>
  requires std::constructible_from<boost::json::value, Value> Reply(Value&& value)
      : answer_(boost::json::value(std::forward<Value>(value))) {}
  Reply(shell::JsonText text) : answer_(std::move(text)) {}

  void resolve(const shell::Responder& responder) &&;

 private:
  std::variant<boost::json::value, shell::JsonText> answer_;
};

// What a command answers: a reply, or an error that rejects the call with the JSON string of its
// display text.
class Answer : public error::Result<Reply> {
 public:
  template <class Value>
  requires std::constructible_from<Reply, Value> Answer(Value&& value)
      : error::Result<Reply>(Reply(std::forward<Value>(value))) {}
  Answer(error::Error error) : error::Result<Reply>(std::move(error)) {}
};

// The arguments of one call, decoded one key at a time in the command table's order. Every
// failure names the key, the command and the decoder's message; unknown keys are ignored.
class Args {
 public:
  Args(const shell::Invocation& invocation) : invocation_(&invocation) {}

  error::Result<std::string> text(std::string_view key) const;
  error::Result<std::optional<std::string>> optional_text(std::string_view key) const;
  // Whether the call carries the key at all (null included), for an argument whose absence and
  // null mean different things.
  bool has(std::string_view key) const;
  error::Result<std::vector<std::string>> text_list(std::string_view key) const;
  error::Result<bool> boolean(std::string_view key) const;
  error::Result<shell::Channel> channel(std::string_view key) const;
  // The raw JSON of a key, for record-typed arguments decoded by their owner module.
  error::Result<const boost::json::value*> value(std::string_view key) const;
  // The members that the object of a key held more than once (the call keeps the last of each),
  // as JSON pointer tokens ("~0" for "~", "~1" for "/").
  std::vector<std::string> repeated_members(std::string_view key) const;
  // The text for a bad argument: "invalid args `key` for command `cmd`: message".
  error::Error invalid(std::string_view key, std::string_view message) const;

 private:
  const shell::Invocation* invocation_;
};

// A synchronous command: decodes and runs on the main thread and answers before returning.
using SyncBody = Answer (*)(shell::App& app, const Args& args);
void run_sync(shell::App& app, shell::Invocation invocation, SyncBody body);

// An asynchronous command: moves the call into a task of the runtime, which decodes, runs and
// answers. Blocking work inside the body goes through `app.runtime().blocking(...)`.
using AsyncBody = boost::asio::awaitable<Answer> (*)(shell::App& app, const Args& args);
void run_async(shell::App& app, shell::Invocation invocation, AsyncBody body);

// Answers a call: resolves with the value, or rejects with the JSON string of the error.
void answer(const shell::Invocation& invocation, Answer result);

}  // namespace app
