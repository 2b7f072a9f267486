/*
 * Tests raise_descriptor_limit, which lifts this process's soft RLIMIT_NOFILE to its hard limit,
 * and that children started by run_to_completion get back the soft limit the process had before.
 * The test lowers the soft limit to 256 first, so both the raise and the restore can be seen.
 */
#include "process/descriptor_limit.hpp"

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "process/run.hpp"

namespace {

using namespace std::chrono_literals;

// Passes spawn errors through unchanged and makes the other two failures plain Failed errors.
const process::ErrorPolicy kPolicy{
    [](const error::Error& spawn_error) { return spawn_error; },
    [](std::chrono::nanoseconds) { return error::Error::failed("timed out"); },
    [](std::string text) { return error::Error::failed(text); }};

rlimit descriptor_limit() {
  rlimit limit{};
  EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  return limit;
}

TEST(DescriptorLimit, TheProgramGetsTheHardLimitAndItsChildrenTheSoftOneItStartedWith) {
  rlimit start = descriptor_limit();
  ASSERT_GT(start.rlim_max, 256u) << "the test needs a hard limit above 256";
  start.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &start), 0);

  process::raise_descriptor_limit();
  EXPECT_EQ(descriptor_limit().rlim_cur, start.rlim_max);
  EXPECT_EQ(descriptor_limit().rlim_max, start.rlim_max);

  // A child, and what it starts in turn, see the limit the program started with.
  auto seen = process::run_to_completion(
      process::Command("/bin/sh", {"-c", "ulimit -Sn; ulimit -Hn; sh -c 'ulimit -Sn'"}), 10s,
      kPolicy, std::make_shared<process::LiveGroups>());
  ASSERT_TRUE(seen) << seen.error().text();
  // The child's soft limit is 256, its hard limit is unchanged, and the shell it starts also sees
  // 256; the trailing newline is trimmed from the output.
  EXPECT_EQ(*seen, fmt::format("256\n{}\n256", start.rlim_max));
}

}  // namespace
