#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "error/error.hpp"
#include "process/live_groups.hpp"

namespace vault {

enum class SyncOutcomeStatus { Synced, Conflict };

// What a sync did: "synced" (and whether the pull moved the branch), or "conflict" with the
// pull's error text after the rebase was aborted.
struct SyncOutcome {
  SyncOutcomeStatus status = SyncOutcomeStatus::Synced;
  bool pulled = false;
  std::optional<std::string> message;
  friend bool operator==(const SyncOutcome&, const SyncOutcome&) = default;
};

// {"status": "synced" | "conflict", "pulled", "message" (null when absent)}.
boost::json::value to_json(const SyncOutcome& outcome);

// Whether `.git/rebase-merge` or `.git/rebase-apply` exists in the vault folder.
bool rebase_in_progress(const std::filesystem::path& vault_folder);

// Commits every change with `message`, rebases onto the upstream and pushes when ahead. A
// rebase that stops is aborted, so the vault is never left inside one (unless the abort fails).
error::Result<SyncOutcome> sync_vault_blocking(
    const std::filesystem::path& vault_folder, std::string_view message,
    const std::shared_ptr<process::LiveGroups>& live_groups);

}  // namespace vault
