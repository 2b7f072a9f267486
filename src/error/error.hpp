#pragma once

#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "error/basic_result.hpp"

namespace error {

// The one error type of the native side. Its display text is also its only outward form.
class Error {
 public:
  enum class Kind { Refused, Git, Io, Failed };

  // A request refused by a rule: validation, not found, already present or running.
  static Error refused(std::string text) { return Error(Kind::Refused, std::move(text)); }
  // A `git` run that failed, timed out or did not start.
  static Error git(std::string text) { return Error(Kind::Git, std::move(text)); }
  // An operating-system I/O error reported by error number.
  static Error io(std::error_code code);
  static Error io_errno(int error_number);
  // An I/O error made with a message of its own.
  static Error io_message(std::string message) { return Error(Kind::Io, std::move(message)); }
  // A failure while doing the work rather than a refused request.
  static Error failed(std::string text) { return Error(Kind::Failed, std::move(text)); }

  Kind kind() const { return kind_; }
  // The text without the kind's prefix: the message, or the I/O error's own description.
  const std::string& text() const { return text_; }
  // "git: " / "io: " prefixed where the kind asks for it.
  std::string display() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

// The description an I/O error carries: "<system message> (os error N)".
std::string describe_os_error(int error_number);

// A value or an error::Error.
template <class T>
using Result = BasicResult<T, Error>;

inline Result<void> ok() {
  return {};
}

}  // namespace error

// Evaluates a Result expression; returns its error from the enclosing function, else yields the
// value.
#define TRY(expr)                                            \
  ({                                                         \
    auto&& try_result_ = (expr);                             \
    if (!try_result_) return std::move(try_result_).error(); \
    std::move(try_result_).value();                          \
  })

// The same for coroutines.
#define CO_TRY(expr)                                            \
  ({                                                            \
    auto&& try_result_ = (expr);                                \
    if (!try_result_) co_return std::move(try_result_).error(); \
    std::move(try_result_).value();                             \
  })
