#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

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
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(data_); }
  Error&& error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }

  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

}  // namespace acp
