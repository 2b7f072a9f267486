#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "vault/records.hpp"
#include "vault/root.hpp"

namespace vault {

// "https://…", "ssh://…", or the scp form user@host:path with all three parts present.
error::Result<void> validate_remote_url(std::string_view url);

// ASCII letters, digits, "-", ".", "/", "_"; no leading "-" or "/", no trailing "/", neither
// ".." nor "//".
error::Result<void> validate_branch_name(std::string_view branch);

// Clones `url` into the new vault `name`: in a stage of the vault root that the vault list never
// shows (CloneStage), moved into place only once the clone has succeeded, so a failed or cut
// short clone leaves no vault behind. Anything already at the target, or a clone of the same name
// still running, is refused with "vault already exists: {name}". The token reaches only the
// clone run.
error::Result<LocalVault> clone_vault_blocking(
    const AppDataDir& data, std::string_view url, std::string_view name,
    const std::optional<std::string>& token,
    const std::shared_ptr<process::LiveGroups>& live_groups);

// Fetches `origin` (with the token) and makes `branch` the current branch, equal to
// origin/`branch`: local changes and commits on it are discarded.
error::Result<LocalVault> refresh_vault_to_remote_blocking(
    const AppDataDir& data, std::string_view vault_name, std::string_view branch,
    const std::optional<std::string>& token,
    const std::shared_ptr<process::LiveGroups>& live_groups);

}  // namespace vault
