#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "error/error.hpp"
#include "shell/app.hpp"
#include "shell/invocation.hpp"

namespace app {

// What a command answers: a JSON value (null for "no value"), or an error that rejects the call
// with the JSON string of its display text.
using Answer = error::Result<boost::json::value>;

// The arguments of one call, decoded one key at a time in the command table's order. Every
// failure names the key, the command and the decoder's message; unknown keys are ignored.
class Args {
 public:
  Args(const shell::Invocation& invocation) : invocation_(&invocation) {}

  error::Result<std::string> text(std::string_view key) const;
  error::Result<std::optional<std::string>> optional_text(std::string_view key) const;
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
