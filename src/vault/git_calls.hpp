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

// Refuses a repository in `folder` (one with a `.git` folder) when a file that every `git` run
// there reads exists and is no regular file: `git` would wait on a FIFO for ever, until its time
// limit. Error::Io "not a regular file: {path}".
error::Result<void> ensure_readable_git_metadata(const std::filesystem::path& folder);

// Runs `git` with `arguments` in `folder`, its group listed in `live_groups`; the trimmed standard
// output, or the runner's error. A repository whose metadata `git` could not read without
// blocking is refused first (ensure_readable_git_metadata).
error::Result<std::string> run_git(const std::filesystem::path& folder,
                                   const std::vector<std::string>& arguments,
                                   const std::shared_ptr<process::LiveGroups>& live_groups,
                                   std::chrono::seconds limit = GIT_TIMEOUT,
                                   const std::optional<std::string>& token = std::nullopt);

}  // namespace vault
