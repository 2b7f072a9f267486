#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "git/git.hpp"

// The vault operations' one door to `git`.
namespace vault {

using git::GIT_LONG_TIMEOUT;
using git::GIT_TIMEOUT;

// Runs `git` with `arguments` in `folder`, its group listed in `live_groups`; the trimmed standard
// output, or the runner's error.
inline error::Result<std::string> run_git(const std::filesystem::path& folder,
                                          const std::vector<std::string>& arguments,
                                          const std::shared_ptr<process::LiveGroups>& live_groups,
                                          std::chrono::seconds limit = GIT_TIMEOUT,
                                          const std::optional<std::string>& token = std::nullopt) {
  return git::run_git_inner(folder, arguments, limit, token, live_groups);
}

}  // namespace vault
