#include "process/descriptor_limit.hpp"

#include <sys/resource.h>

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

void restore_descriptor_limit(pid_t child) {
  const rlim_t original = original_soft_limit().load();
  if (original == RLIM_INFINITY) return;
  rlimit limit{};
  if (::prlimit(child, RLIMIT_NOFILE, nullptr, &limit) != 0) return;
  limit.rlim_cur = original;
  (void)::prlimit(child, RLIMIT_NOFILE, &limit, nullptr);
}

}  // namespace process
