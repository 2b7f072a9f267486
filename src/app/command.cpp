/*
 * Adapts shell invocations to command bodies and answers them. Args reads typed members from the
 * invocation's JSON arguments and turns a missing key or a wrong type into a refused error that
 * names the key and the command. run_sync calls a body and answers at once; run_async runs the
 * body as a coroutine on the app's runtime and answers when it finishes. answer resolves the
 * responder with the reply, or rejects it with the error's display text.
 */
#include "app/command.hpp"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "runtime/runtime.hpp"
#include "shell/numbers.hpp"

namespace app {

namespace json = boost::json;

using shell::json_kind_phrase;

std::vector<std::string> Args::repeated_members(std::string_view key) const {
  // Matches direct members of key only: with key "a", "/a/b" yields "b", while "/a/b/c" and
  // "/ab/c" yield nothing.
  const std::string prefix = "/" + std::string(key) + "/";
  std::vector<std::string> members;
  for (const auto& pointer : invocation_->repeated_keys) {
    if (pointer.starts_with(prefix) && pointer.find('/', prefix.size()) == std::string::npos) {
      members.push_back(pointer.substr(prefix.size()));
    }
  }
  return members;
}

error::Error Args::invalid(std::string_view key, std::string_view message) const {
  return error::Error::refused(
      fmt::format("invalid args `{}` for command `{}`: {}", key, invocation_->command, message));
}

error::Result<const json::value*> Args::value(std::string_view key) const {
  const json::value* found = invocation_->args.if_contains(key);
  // The message names the key and the command once more, inside the wrapper's own text.
  if (!found) {
    return invalid(key,
                   fmt::format("command {} missing required key {}", invocation_->command, key));
  }
  return found;
}

error::Result<std::string> Args::text(std::string_view key) const {
  const json::value* found = TRY(value(key));
  if (!found->is_string()) {
    return invalid(key,
                   fmt::format("invalid type: {}, expected a string", json_kind_phrase(*found)));
  }
  return std::string(found->get_string());
}

error::Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  const json::value* found = invocation_->args.if_contains(key);
  // Absent and null both mean no value; only a value that is neither null nor a string is an
  // error.
  if (!found || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) {
    return invalid(
        key, fmt::format("invalid type: {}, expected a string or null", json_kind_phrase(*found)));
  }
  return std::optional<std::string>(std::string(found->get_string()));
}

bool Args::has(std::string_view key) const {
  return invocation_->args.if_contains(key) != nullptr;
}

error::Result<std::vector<std::string>> Args::text_list(std::string_view key) const {
  const json::value* found = TRY(value(key));
  if (!found->is_array()) {
    return invalid(key, fmt::format("invalid type: {}, expected a sequence of strings",
                                    json_kind_phrase(*found)));
  }
  std::vector<std::string> out;
  // Stops at the first item that is not a string, so one bad element fails the whole list.
  for (const auto& item : found->get_array()) {
    if (!item.is_string()) {
      return invalid(key,
                     fmt::format("invalid type: {}, expected a string", json_kind_phrase(item)));
    }
    out.emplace_back(item.get_string());
  }
  return out;
}

error::Result<bool> Args::boolean(std::string_view key) const {
  const json::value* found = TRY(value(key));
  if (!found->is_bool()) {
    return invalid(key,
                   fmt::format("invalid type: {}, expected a boolean", json_kind_phrase(*found)));
  }
  return found->get_bool();
}

error::Result<shell::Channel> Args::channel(std::string_view key) const {
  const json::value* found = TRY(value(key));
  // A channel reference is an object with a __channel member; for example, {"__channel": 7}
  // becomes the id "7", and a string id is used as it is.
  const json::value* id =
      found->is_object() ? found->get_object().if_contains("__channel") : nullptr;
  // A floating-point id is refused, because only string and integer ids are read.
  if (!id || !(id->is_string() || id->is_int64() || id->is_uint64())) {
    return invalid(key, fmt::format("invalid type: {}, expected a channel reference",
                                    json_kind_phrase(*found)));
  }
  std::string channel_id = id->is_string()  ? std::string(id->get_string())
                           : id->is_int64() ? std::to_string(id->get_int64())
                                            : std::to_string(id->get_uint64());
  return shell::Channel(std::move(channel_id), invocation_->channel_sink());
}

void Reply::resolve(const shell::Responder& responder) && {
  // Rvalue-qualified: the held answer is moved into the responder, so a Reply resolves only once.
  std::visit([&responder](auto& answer) { responder.resolve(std::move(answer)); }, answer_);
}

void answer(const shell::Invocation& invocation, Answer result) {
  if (result) {
    std::move(*result).resolve(invocation.responder);
  } else {
    // Errors reach the caller as their display text, in the form of a JSON string.
    invocation.responder.reject(json::value(result.error().display()));
  }
}

void run_sync(shell::App& app, shell::Invocation invocation, SyncBody body) {
  const Args args(invocation);
  answer(invocation, body(app, args));
}

void run_async(shell::App& app, shell::Invocation invocation, AsyncBody body) {
  // app is captured by reference, so it must outlive the spawned task.
  app.runtime().spawn(
      [&app, invocation = std::move(invocation), body]() mutable -> boost::asio::awaitable<void> {
        // The task owns the call: if the body fails unexpectedly, the call is still answered once.
        // Moved, not copied: its arguments can hold a document of megabytes.
        const shell::Invocation call = std::move(invocation);
        // Starts out as a failure, so only a body that completes replaces it.
        Answer result = error::Error::failed("the command ended without an answer");
        try {
          const Args args(call);
          result = co_await body(app, args);
        } catch (...) {
          result = error::Error::failed(runtime::describe_job_failure(std::current_exception()));
        }
        answer(call, std::move(result));
      });
}

}  // namespace app
