#pragma once

#include <string>
#include <utility>

#include "error/basic_result.hpp"
#include "jsonrpc/message.hpp"

namespace acp {

// An ACP error: the JSON-RPC error object that an answer carries, or one the client raises itself
// (a transport that closed, a child that did not start).
using Error = jsonrpc::Error;

// An error of code -32603 with a message and no data.
inline Error internal_error(std::string message) {
  return Error::internal_error(std::move(message));
}

// The text that stands for an ACP error in messages to the web application: its message (its code
// in decimal when the message is empty), then ": " and the data as indented JSON when it has data.
std::string error_text(const Error& error);

// A value or an ACP error.
template <class T>
using Result = error::BasicResult<T, Error>;

}  // namespace acp
