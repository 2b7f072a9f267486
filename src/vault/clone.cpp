#include "vault/clone.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "vault/clone_stage.hpp"
#include "vault/files.hpp"
#include "vault/git_calls.hpp"
#include "vault/paths.hpp"

namespace vault {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Git hands a text that starts with a scheme-like word and "::" to the remote helper of that
// name (for example "ext::", which runs a command), whatever follows.
bool names_remote_helper(std::string_view url) {
  std::size_t i = 0;
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  while (i < url.size() &&
         (is_alpha(url[i]) || (i > 0 && ((url[i] >= '0' && url[i] <= '9') || url[i] == '+' ||
                                         url[i] == '-' || url[i] == '.')))) {
    ++i;
  }
  return i > 0 && url.substr(i, 2) == "::";
}

bool is_scp_form(std::string_view url) {
  if (names_remote_helper(url)) return false;
  if (url.find("://") != std::string_view::npos) return false;
  const std::size_t at = url.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::size_t colon = url.find(':', at + 1);
  return colon != std::string_view::npos && colon > at + 1 && colon + 1 < url.size();
}

bool is_branch_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '/' || c == '_';
}

// Anything at all in the target's place, a dangling link included.
bool is_taken(const std::filesystem::path& target) {
  return files::entry_type(target, files::Follow::No).has_value();
}

error::Error already_exists(std::string_view name) {
  return error::Error::refused(fmt::format("vault already exists: {}", name));
}

// The ref that keeps the commits a refresh drops, named for the branch and the moment in UTC
// (refs may hold no ":").
std::string backup_ref(std::string_view branch) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  return fmt::format("refs/quevra/backup/{}/{:%Y%m%dT%H%M%SZ}", branch, fmt::gmtime(now));
}

// Points a new ref named `wanted`, or `wanted` with the first free suffix "-2", "-3", …, at HEAD
// and answers its name. A ref that exists is never moved: two refreshes within one second, or after
// the clock was set back, would otherwise leave the first one's commits to no ref at all.
error::Result<std::string> create_backup_ref(
    const std::filesystem::path& folder, const std::string& wanted,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  constexpr int kMaxSuffix = 1000;
  for (int suffix = 1;; ++suffix) {
    const std::string ref = suffix == 1 ? wanted : fmt::format("{}-{}", wanted, suffix);
    // The empty old value makes git create the ref only if it does not exist yet, atomically.
    auto created = run_git(folder, {"update-ref", ref, "HEAD", ""}, live_groups);
    if (created) return ref;
    const bool taken =
        run_git(folder, {"rev-parse", "--verify", "--quiet", ref}, live_groups).has_value();
    if (!taken || suffix == kMaxSuffix) return std::move(created).error();
  }
}

// Before the branch is reset to the remote, the commits it has and the remote lacks (a commit a
// sync kept after a conflict, say) get a ref of their own, so the reset loses nothing.
error::Result<void> keep_local_commits(const std::filesystem::path& folder, std::string_view branch,
                                       const std::shared_ptr<process::LiveGroups>& live_groups) {
  const std::string remote = "origin/" + std::string(branch);
  const auto ahead = TRY(run_git(folder, {"rev-list", "--count", remote + "..HEAD"}, live_groups));
  if (ahead == "0") return error::ok();
  const std::string ref = TRY(create_backup_ref(folder, backup_ref(branch), live_groups));
  std::fprintf(stderr, "%s\n",
               fmt::format("refresh of {}: {} local commit(s) the remote lacks kept at {}",
                           folder.filename().string(), ahead, ref)
                   .c_str());
  return error::ok();
}

}  // namespace

error::Result<void> validate_remote_url(std::string_view url) {
  if (starts_with(url, "https://") || starts_with(url, "ssh://") || is_scp_form(url)) {
    return error::ok();
  }
  return error::Error::refused(fmt::format("unsupported repository url: {}", url));
}

error::Result<void> validate_branch_name(std::string_view branch) {
  const bool valid =
      !branch.empty() && std::all_of(branch.begin(), branch.end(), is_branch_character) &&
      branch.front() != '-' && branch.front() != '/' && branch.back() != '/' &&
      branch.find("..") == std::string_view::npos && branch.find("//") == std::string_view::npos;
  if (!valid) return error::Error::refused(fmt::format("invalid branch name: {}", branch));
  return error::ok();
}

error::Result<LocalVault> clone_vault_blocking(
    const AppDataDir& data, std::string_view url, std::string_view name,
    const std::optional<std::string>& token,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  TRY(validate_remote_url(url));
  TRY(validate_vault_name(name));
  TRY(git::validate_token(token, "githubToken"));
  const auto root = TRY(vaults_root(data));
  const auto target = root / std::string(name);
  if (is_taken(target)) return already_exists(name);
  // The clone is made in a stage of its own and moved into place once complete, so that a clone
  // cut short by a failure, a quit, a kill or a power loss never leaves a folder that looks like a
  // vault. A running clone of the same name holds the stage.
  auto stage = TRY(CloneStage::claim(root, name));
  if (!stage || is_taken(target)) return already_exists(name);
  TRY(run_git(stage->folder(), {"clone", "--", std::string(url), std::string(name)}, live_groups,
              GIT_LONG_TIMEOUT, token));
  if (!TRY(stage->publish(root))) return already_exists(name);
  return read_vault(target, live_groups);
}

error::Result<LocalVault> refresh_vault_to_remote_blocking(
    const AppDataDir& data, std::string_view vault_name, std::string_view branch,
    const std::optional<std::string>& token,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  const auto folder = TRY(vault_dir(data, vault_name));
  TRY(validate_branch_name(branch));
  TRY(git::validate_token(token, "githubToken"));
  TRY(run_git(folder, {"fetch", "origin", "--prune"}, live_groups, GIT_LONG_TIMEOUT, token));
  TRY(run_git(folder, {"checkout", "-f", std::string(branch)}, live_groups));
  TRY(keep_local_commits(folder, branch, live_groups));
  TRY(run_git(folder, {"reset", "--hard", "origin/" + std::string(branch)}, live_groups));
  return read_vault(folder, live_groups);
}

}  // namespace vault
