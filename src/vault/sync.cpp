#include "vault/sync.hpp"

#include <fmt/format.h>
#include <boost/json.hpp>

#include "vault/files.hpp"
#include "vault/git_calls.hpp"
#include "vault/unicode.hpp"

namespace vault {

namespace {

SyncOutcome synced(bool pulled) {
  return {SyncOutcomeStatus::Synced, pulled, std::nullopt};
}

}  // namespace

boost::json::value to_json(const SyncOutcome& outcome) {
  boost::json::object object;
  object["status"] = outcome.status == SyncOutcomeStatus::Synced ? "synced" : "conflict";
  object["pulled"] = outcome.pulled;
  object["message"] =
      outcome.message ? boost::json::value(*outcome.message) : boost::json::value(nullptr);
  return object;
}

bool rebase_in_progress(const std::filesystem::path& vault_folder) {
  return files::exists(vault_folder / ".git" / "rebase-merge") ||
         files::exists(vault_folder / ".git" / "rebase-apply");
}

error::Result<SyncOutcome> sync_vault_blocking(
    const std::filesystem::path& vault_folder, std::string_view message,
    const std::shared_ptr<process::LiveGroups>& live_groups) {
  if (unicode::trim(message).empty()) {
    return error::Error::refused("commit message must not be empty");
  }
  const auto status = TRY(run_git(vault_folder, {"status", "--porcelain"}, live_groups));
  if (!unicode::trim(status).empty()) {
    TRY(run_git(vault_folder, {"add", "-A"}, live_groups));
    TRY(run_git(vault_folder, {"commit", "-m", std::string(message)}, live_groups));
  }
  const bool has_origin =
      run_git(vault_folder, {"config", "--get", "remote.origin.url"}, live_groups).has_value();
  const auto old_head = run_git(vault_folder, {"rev-parse", "HEAD"}, live_groups);
  // A repository without commits, or without a remote, has nothing to exchange.
  if (!old_head || !has_origin) return synced(false);

  if (auto pull = run_git(vault_folder, {"pull", "--rebase", "--autostash"}, live_groups); !pull) {
    if (!rebase_in_progress(vault_folder)) return std::move(pull).error();
    if (auto abort = run_git(vault_folder, {"rebase", "--abort"}, live_groups); !abort) {
      return error::Error::git(
          fmt::format("rebase conflict, and abort also failed: {}", abort.error().display()));
    }
    return SyncOutcome{SyncOutcomeStatus::Conflict, false, pull.error().display()};
  }
  const auto new_head = TRY(run_git(vault_folder, {"rev-parse", "HEAD"}, live_groups));
  const auto ahead = run_git(vault_folder, {"rev-list", "--count", "@{u}..HEAD"}, live_groups);
  if (!ahead || *ahead != "0") TRY(run_git(vault_folder, {"push", "origin", "HEAD"}, live_groups));
  return synced(new_head != *old_head);
}

}  // namespace vault
