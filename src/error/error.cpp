/*
 * Builds the texts of error::Error values: operating-system errors read "<message> (os error N)",
 * and display puts a kind prefix before Git and Io texts only.
 */
#include "error/error.hpp"

#include <cstring>

#include <fmt/format.h>

namespace error {

std::string describe_os_error(int error_number) {
  char buffer[256];
  // The GNU strerror_r is thread-safe and returns the message, which may not be in `buffer`.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, error_number);
}

Error Error::io(std::error_code code) {
  // Errno-based categories go through describe_os_error, so their text equals the one that callers
  // compare against, such as the ENOENT check; other categories keep their own message.
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    return io_errno(code.value());
  }
  return io_message(code.message());
}

Error Error::io_errno(int error_number) {
  return Error(Kind::Io, describe_os_error(error_number));
}

std::string Error::display() const {
  switch (kind_) {
    case Kind::Git:
      return "git: " + text_;
    case Kind::Io:
      return "io: " + text_;
    case Kind::Refused:
    case Kind::Failed:
      break;
  }
  return text_;
}

}  // namespace error
