#include "process/descriptor_limit.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace process {

namespace {

// The soft limit the program started with, set once by `raise_descriptor_limit` and then only
// read; RLIM_INFINITY while the limit was never raised.
std::atomic<rlim_t>& original_soft_limit() {
  static std::atomic<rlim_t> limit{RLIM_INFINITY};
  return limit;
}

}  // namespace

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  const rlim_t original = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    std::fprintf(stderr, "could not raise the limit on open files: %s\n", std::strerror(errno));
    return;
  }
  original_soft_limit().store(original);
}

std::optional<rlimit> child_descriptor_limit() {
  const rlim_t original = original_soft_limit().load();
  if (original == RLIM_INFINITY) return std::nullopt;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  limit.rlim_cur = std::min(original, limit.rlim_max);
  return limit;
}

void restore_descriptor_limit() {
  if (const auto limit = child_descriptor_limit()) (void)::setrlimit(RLIMIT_NOFILE, &*limit);
}

}  // namespace process
