/*
 * Checks how each Error kind renders through display() and that TRY returns the first failing
 * Result early. refused and failed show their text bare, git and io add a prefix, and io errors
 * built from errno or an error_code add the system message and the number.
 */
#include "error/error.hpp"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace {

using error::Error;
using error::Result;

TEST(ErrorDisplay, EachKindUsesItsTemplate) {
  struct Case {
    Error error;
    std::string display;
  };
  const Case cases[] = {
      {Error::refused("vault not found: notes"), "vault not found: notes"},
      {Error::git("`git status` failed"), "git: `git status` failed"},
      {Error::io_errno(ENOENT), "io: No such file or directory (os error 2)"},
      {Error::io_message("file name contained an unexpected NUL byte"),
       "io: file name contained an unexpected NUL byte"},
      {Error::failed("the tray icon is gone"), "the tray icon is gone"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

TEST(ErrorDisplay, IoFromErrorCodeKeepsTheSystemMessage) {
  const auto error = Error::io(std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(error.kind(), Error::Kind::Io);
  EXPECT_EQ(error.display(), "io: Permission denied (os error 13)");
}

// Refuses odd numbers and halves even ones, so TRY in quarter has something to pass up.
Result<int> half(int n) {
  if (n % 2 != 0) return Error::refused("odd: " + std::to_string(n));
  return n / 2;
}

// quarter(8) halves to 4 and then to 2. quarter(6) halves to 3, and the second TRY returns the
// "odd: 3" error unchanged.
Result<int> quarter(int n) {
  const int h = TRY(half(n));
  return TRY(half(h));
}

TEST(ErrorResult, TryPassesTheFirstErrorUp) {
  EXPECT_EQ(*quarter(8), 2);
  const auto r = quarter(6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "odd: 3");
}

}  // namespace
